// Reads the body of one HTML part and prints the text/plain part it becomes, for the
// real-mail check of HTML parts and the bench.
//
// Usage: html_to_text_tool [--text] CONTENT-TYPE [TRANSFER-ENCODING] < BODY
// Prints the new part's Content-Type and Content-Transfer-Encoding fields, an empty
// line and its quoted-printable body (LF line breaks), or with --text only the text;
// exit 0. A refused part: "refused: REASON" on standard error, exit 1. Exit 2:
// usage or input/output error, or libxml2 cannot be loaded.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "mime/HtmlToText.h"

int main(int argc, char** argv) {
    int arg = 1;
    bool textOnly = false;
    if (arg < argc && std::strcmp(argv[arg], "--text") == 0) {
        textOnly = true;
        ++arg;
    }
    if (argc - arg < 1 || argc - arg > 2) {
        std::fprintf(stderr,
                     "usage: html_to_text_tool [--text] CONTENT-TYPE [TRANSFER-ENCODING] < BODY\n");
        return 2;
    }
    // A parser that cannot be loaded is an error of the set-up, never a refused part.
    std::string why;
    if (!vornek::HtmlParserAvailable(&why)) {
        std::fprintf(stderr, "html_to_text_tool: cannot load libxml2: %s\n", why.c_str());
        return 2;
    }
    const std::string contentType = argv[arg];
    const std::string transferEncoding = argc - arg == 2 ? argv[arg + 1] : "";
    std::string body;
    struct stat info {};
    if (fstat(STDIN_FILENO, &info) == 0 && S_ISREG(info.st_mode))
        body.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[1 << 16];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
        body.append(buffer, got);
    if (std::ferror(stdin)) {
        std::fprintf(stderr, "html_to_text_tool: cannot read standard input\n");
        return 2;
    }
    const vornek::Utf8Text text = vornek::ConvertHtmlPart(body, transferEncoding, contentType);
    if (!text.ok) {
        std::fprintf(stderr, "refused: %s\n", text.refusal.c_str());
        return 1;
    }
    bool written;
    if (textOnly) {
        written = std::fwrite(text.text.data(), 1, text.text.size(), stdout) == text.text.size();
    } else {
        const vornek::TextPart part = vornek::MakeTextPart(text.text, "\n");
        const std::string header = "Content-Type: " + part.contentType +
                                   "\nContent-Transfer-Encoding: " + part.transferEncoding + "\n\n";
        written = std::fwrite(header.data(), 1, header.size(), stdout) == header.size() &&
                  std::fwrite(part.body.data(), 1, part.body.size(), stdout) == part.body.size();
    }
    return written && std::fflush(stdout) == 0 ? 0 : 2;
}
