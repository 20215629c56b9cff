// Removes the HTML alternatives of a message and keeps everything else, attachments included.
#pragma once

#include <vector>

#include "mime/HtmlPart.h"
#include "mime/LineList.h"

namespace vornek {

enum class StripHtmlResult {
    Rewritten,          // the lines now hold the message without its HTML alternatives
    NotRecognised,      // the MIME structure is not one this can rewrite safely; lines untouched
    SignedOrEncrypted,  // a signed or encrypted entity or part on the way; lines untouched
    HtmlOnly,           // HTML without a plain-text alternative, nothing else to remove
    NothingToRemove,    // no alternative with both plain text and HTML; lines untouched
};

// Replaces every multipart/alternative of the message in `lines` that holds one
// plain-text alternative (not blank once decoded) beside HTML alternatives only
// (text/html, or a multipart/related whose root is text/html) by that plain-text
// part; a multipart/related whose root is such an alternative is replaced by the
// plain text too, its inline parts having served only the HTML. The replaced
// entity's Content-Type goes and the plain part's header fields join its header, as
// FlattenToFirstPart lifts a first part; at the top of the message the result is a
// single-part message. Attached messages are never entered, and every other part,
// preamble and epilogue keeps its bytes. Only deletes lines; either the whole
// rewrite happens or nothing does.
StripHtmlResult StripHtmlAlternatives(LineList& lines);

// The same, for `--html-to-text`: HTML without a plain-text alternative (an
// alternative of HTML only or beside a blank plain text, a multipart/related with an
// HTML root, HTML as the first part of a multipart/mixed) is kept as one part, as a
// plain alternative would be, and handed to `html` to be turned into text, its type,
// transfer encoding and body left out of the kept lines. An HTML part that is an
// attached file stays as it is.
StripHtmlResult StripHtmlAlternatives(LineList& lines, std::vector<HtmlPart>& html);

}  // namespace vornek
