// Reads the body of one HTML part and prints the text/plain part it becomes, for the
// real-mail check and the bench (until vornek itself has --html-to-text).
//
// Usage: html_to_text_tool [--text] CONTENT-TYPE [TRANSFER-ENCODING] < BODY
// Prints the new part's Content-Type and Content-Transfer-Encoding fields, an empty
// line and its quoted-printable body (LF line breaks), or with --text only the text;
// exit 0. A refused part: "refused: REASON" on standard error, exit 1. Exit 2:
// usage or input/output error.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <iterator>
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
    const std::string contentType = argv[arg];
    const std::string transferEncoding = argc - arg == 2 ? argv[arg + 1] : "";
    std::ios::sync_with_stdio(false);
    const std::string body((std::istreambuf_iterator<char>(std::cin)),
                           std::istreambuf_iterator<char>());
    if (std::cin.bad()) {
        std::fprintf(stderr, "html_to_text_tool: cannot read standard input\n");
        return 2;
    }
    const vornek::Utf8Text text = vornek::ConvertHtmlPart(body, transferEncoding, contentType);
    if (!text.ok) {
        std::fprintf(stderr, "refused: %s\n", text.refusal.c_str());
        return 1;
    }
    if (textOnly) {
        std::cout << text.text;
    } else {
        const vornek::TextPart part = vornek::MakeTextPart(text.text, "\n");
        std::cout << "Content-Type: " << part.contentType << "\n"
                  << "Content-Transfer-Encoding: " << part.transferEncoding << "\n\n"
                  << part.body;
    }
    std::cout.flush();
    return std::cout ? 0 : 2;
}
