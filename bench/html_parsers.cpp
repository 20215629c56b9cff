// Parses HTML files with libgumbo or libxml2's HTML parser and prints the time taken,
// for choosing the converter's parser; bench/html_parsers.py drives it.
//
// Usage: html_parsers gumbo|libxml2 REPEAT FILE...
// Prints: total processor seconds of REPEAT parses of every file, and the bytes of text other
// than blanks and line breaks found in the first pass (walking the tree without
// recursion), so that parsers that keep or drop blank text nodes compare alike.
#include <gumbo.h>
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::size_t NonBlank(const char* text) {
    std::size_t count = 0;
    for (; *text != 0; ++text)
        if (*text != ' ' && *text != '\t' && *text != '\n' && *text != '\r' && *text != '\f')
            ++count;
    return count;
}

std::size_t TextByGumbo(const std::string& html) {
    GumboOutput* out = gumbo_parse_with_options(&kGumboDefaultOptions, html.data(), html.size());
    std::size_t text = 0;
    std::vector<const GumboNode*> stack{out->document};
    while (!stack.empty()) {
        const GumboNode* node = stack.back();
        stack.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            text += NonBlank(node->v.text.text);
        } else if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_DOCUMENT) {
            const GumboVector& children = node->type == GUMBO_NODE_ELEMENT
                                              ? node->v.element.children
                                              : node->v.document.children;
            for (unsigned i = children.length; i > 0; --i)
                stack.push_back(static_cast<const GumboNode*>(children.data[i - 1]));
        }
    }
    gumbo_destroy_output(&kGumboDefaultOptions, out);
    return text;
}

std::size_t TextByLibxml(const std::string& html) {
    htmlDocPtr doc = htmlReadMemory(
        html.data(), static_cast<int>(html.size()), nullptr, "UTF-8",
        HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET);
    std::size_t text = 0;
    if (doc == nullptr) return 0;
    std::vector<xmlNodePtr> stack;
    for (xmlNodePtr n = doc->children; n != nullptr; n = n->next) stack.push_back(n);
    while (!stack.empty()) {
        xmlNodePtr node = stack.back();
        stack.pop_back();
        // The text of <script> and <style> stands in CDATA nodes.
        if ((node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) &&
            node->content != nullptr) {
            text += NonBlank(reinterpret_cast<const char*>(node->content));
        }
        for (xmlNodePtr c = node->children; c != nullptr; c = c->next) stack.push_back(c);
    }
    xmlFreeDoc(doc);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: html_parsers gumbo|libxml2 REPEAT FILE...\n");
        return 2;
    }
    const std::string parser = argv[1];
    const int repeat = std::stoi(argv[2]);
    std::vector<std::string> files;
    for (int i = 3; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        files.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t text = 0;
    // Processor time: the machine may be shared, and wall-clock time shows that more.
    const std::clock_t start = std::clock();
    for (int r = 0; r < repeat; ++r) {
        for (const std::string& html : files) {
            const std::size_t found = parser == "gumbo" ? TextByGumbo(html) : TextByLibxml(html);
            if (r == 0) text += found;
        }
    }
    const double took = static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
    std::printf("%.4f %zu\n", took, text);
    return 0;
}
