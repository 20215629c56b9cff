// The converter of `--html-to-text`, where this build has libxml2 and iconv.
#pragma once

#include "cli/FlattenMessage.h"

namespace vornek::cli {

// Turns an HTML part into a text/plain part in UTF-8 and quoted-printable, with
// ConvertHtmlPart and MakeTextPart.
TextFromHtml ConvertHtmlToTextPart(std::string_view body, const HtmlPart& part);

// Whether the converter's HTML parser (libxml2, loaded on first use) can be
// loaded; when not, `why` says why in one line.
bool HtmlConverterLoads(std::string* why);

}  // namespace vornek::cli
