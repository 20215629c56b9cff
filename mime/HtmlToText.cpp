// Turns the HTML part of a message into plain text for a reader, and that text into
// the body of a text/plain part.
#include "mime/HtmlToText.h"

#include <libxml/xmlerror.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

#include "mime/HeaderFields.h"
#include "mime/LibXml.h"
#include "mime/TransferEncoding.h"

namespace vornek {
namespace {

// One UTF-8 character at `pos`: its code point and its length (1 for a stray byte).
char32_t CodePointAt(std::string_view text, std::size_t pos, std::size_t& length) {
    const auto c = static_cast<unsigned char>(text[pos]);
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (pos + static_cast<std::size_t>(more) >= text.size()) more = 0;
    char32_t cp = more == 0 ? c : more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
    for (int k = 1; k <= more; ++k)
        cp = (cp << 6) | (static_cast<unsigned char>(text[pos + k]) & 0x3F);
    length = static_cast<std::size_t>(more) + 1;
    return cp;
}

// Characters that East Asian text sets two columns wide, and between which a line
// may break although no blank stands there.
bool IsWide(char32_t cp) {
    return (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0x303E) ||
           (cp >= 0x3041 && cp <= 0x33FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
           (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xA000 && cp <= 0xA4CF) ||
           (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
           (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
           (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
}

// Combining marks take no column of their own.
bool IsZeroWidth(char32_t cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || cp == 0x200B || cp == 0x200C || cp == 0x200D ||
           cp == 0xFE0F || cp == 0xAD;
}

std::size_t WidthOf(std::string_view text) {
    std::size_t width = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t length = 0;
        const char32_t cp = CodePointAt(text, pos, length);
        width += IsWide(cp) ? 2 : IsZeroWidth(cp) ? 0 : 1;
        pos += length;
    }
    return width;
}

// Blanks as HTML collapses them, and the no-break space, which a wrapped text
// shows as a plain one; other control characters have no place in text either.
bool IsCollapsible(char32_t cp) { return cp <= 0x20 || cp == 0x7F || cp == 0xA0; }

bool NameIs(std::string_view name, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// What an element does to the text around it.
enum class Kind {
    kInline,
    kSkipped,    // nothing inside shows
    kLine,       // starts and ends a line
    kParagraph,  // set apart by an empty line
    kHeading,
    kList,
    kListItem,
    kQuote,
    kPre,
    kTable,
    kRow,
    kCell,
    kLink,
    kDefinition,
};

Kind KindOf(std::string_view name) {
    if (NameIs(name, {"script", "style", "head", "template", "title", "noframes"}))
        return Kind::kSkipped;
    if (NameIs(name, {"p", "dl", "address", "figure", "fieldset"})) return Kind::kParagraph;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6')
        return Kind::kHeading;
    if (NameIs(name, {"ul", "ol", "menu", "dir"})) return Kind::kList;
    if (name == "li") return Kind::kListItem;
    if (name == "blockquote") return Kind::kQuote;
    if (NameIs(name, {"pre", "xmp", "listing", "plaintext"})) return Kind::kPre;
    if (name == "table") return Kind::kTable;
    if (name == "tr") return Kind::kRow;
    if (NameIs(name, {"td", "th"})) return Kind::kCell;
    if (name == "a") return Kind::kLink;
    if (name == "dd") return Kind::kDefinition;
    if (NameIs(name, {"div",   "section",  "article",    "header",   "footer",  "nav",
                      "aside", "main",     "figcaption", "details",  "summary", "center",
                      "form",  "legend",   "caption",    "dt",       "hr",      "body",
                      "html",  "frameset", "frame",      "noscript", "option",  "thead",
                      "tbody", "tfoot",    "hgroup",     "search",   "dialog"}))
        return Kind::kLine;
    return Kind::kInline;
}

const char* Attribute(const xmlChar** attributes, const char* name) {
    if (attributes == nullptr) return nullptr;
    for (const xmlChar** a = attributes; a[0] != nullptr; a += 2) {
        if (std::strcmp(reinterpret_cast<const char*>(a[0]), name) == 0)
            return a[1] == nullptr ? "" : reinterpret_cast<const char*>(a[1]);
    }
    return nullptr;
}

// The target of a link as it is shown: tabs and line breaks inside removed, blanks
// around trimmed; empty for links that lead nowhere a reader of the text can go.
std::string ShownTarget(const char* href) {
    if (href == nullptr) return {};
    std::string target;
    static const char kHex[] = "0123456789ABCDEF";
    for (const char* c = href; *c != 0; ++c) {
        const auto u = static_cast<unsigned char>(*c);
        if (*c == '\t' || *c == '\n' || *c == '\r') continue;
        // Other control characters stand in a URL only percent-encoded.
        if (u < 0x20 || u == 0x7F) {
            target += '%';
            target += kHex[u >> 4];
            target += kHex[u & 15];
        } else {
            target.push_back(*c);
        }
    }
    const std::size_t first = target.find_first_not_of(" \f");
    if (first == std::string::npos) return {};
    target = target.substr(first, target.find_last_not_of(" \f") - first + 1);
    std::size_t colon = 0;
    while (colon < target.size() &&
           ((target[colon] >= 'a' && target[colon] <= 'z') ||
            (target[colon] >= 'A' && target[colon] <= 'Z') ||
            (colon > 0 && ((target[colon] >= '0' && target[colon] <= '9') || target[colon] == '+' ||
                           target[colon] == '-' || target[colon] == '.'))))
        ++colon;
    if (colon == 0 || colon >= target.size() || target[colon] != ':') return {};
    std::string scheme = target.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (NameIs(scheme, {"javascript", "vbscript", "data", "cid", "about", "file"})) return {};
    return target;
}

// Whether a link's text already says where it leads.
bool TextIsTarget(std::string_view text, std::string_view target) {
    auto trimSlash = [](std::string_view s) {
        if (!s.empty() && s.back() == '/') s.remove_suffix(1);
        return s;
    };
    text = trimSlash(text);
    target = trimSlash(target);
    if (text == target) return true;
    for (std::string_view prefix : {"mailto:", "http://", "https://"}) {
        if (target.substr(0, prefix.size()) == prefix && target.substr(prefix.size()) == text)
            return true;
    }
    return false;
}

// Writes the text: words, line breaks and wrapping, the prefixes of list items and
// block quotes, and the separators of table cells.
class TextWriter {
  public:
    // Asks for `count` line breaks (2: an empty line) before the next text.
    void Break(int count) {
        EndWord();
        pendingBreaks_ = std::max(pendingBreaks_, count);
    }

    // <br>: one more line break than there is already, up to an empty line (in
    // <pre>, without limit).
    void LineBreak() {
        EndWord();
        if (!started_) return;
        const int more = std::max(pendingBreaks_, breaksSinceText_) + 1;
        pendingBreaks_ = pre_ > 0 ? more : std::min(more, 2);
    }

    void Text(std::string_view text) {
        if (pre_ > 0) return Preformatted(text);
        for (std::size_t pos = 0; pos < text.size();) {
            // Runs of ASCII letters and signs, most of any text, go in one piece.
            std::size_t run = pos;
            while (run < text.size() && IsAsciiGraphic(text[run])) ++run;
            if (run > pos) {
                // A whole word that fits on a line already under way, the common
                // case, needs none of the bookkeeping of breaks and wrapping.
                if (run < text.size() && IsAsciiBlank(text[run]) && FitsOnOpenLine(run - pos)) {
                    if (space_) out_.push_back(' ');
                    out_.append(text.data() + pos, run - pos);
                    column_ += (space_ ? 1 : 0) + run - pos;
                    space_ = false;
                    afterWide_ = false;
                    ++wordsWritten_;
                } else {
                    ContinueWord();
                    Append(text.substr(pos, run - pos), run - pos);
                }
                pos = run;
                continue;
            }
            if (IsAsciiBlank(text[pos])) {
                EndWord();
                space_ = true;
                afterWide_ = false;
                while (++pos < text.size() && IsAsciiBlank(text[pos])) {
                }
                continue;
            }
            std::size_t length = 0;
            const char32_t cp = CodePointAt(text, pos, length);
            if (IsCollapsible(cp)) {
                EndWord();
                space_ = true;
                afterWide_ = false;
            } else if (IsWide(cp)) {
                EndWord();
                BeginWord(true);
                Append(text.substr(pos, length), 2);
                EndWord();
                afterWide_ = true;
            } else {
                ContinueWord();
                Append(text.substr(pos, length), IsZeroWidth(cp) ? 0 : 1);
            }
            pos += length;
        }
    }

    // A piece that stands as one word: a link target, an image's text, a rule.
    void Word(std::string_view word, bool spaceBefore) {
        EndWord();
        space_ = space_ || spaceBefore;
        BeginWord(space_ || afterWide_);
        Append(word, WidthOf(word));
        EndWord();
        afterWide_ = false;
    }

    void Space() {
        EndWord();
        space_ = true;
    }

    struct Prefix {
        std::string first;  // on the block's first line
        std::string rest;   // on its further lines
        bool used = false;
    };
    void PushPrefix(std::string first, std::string rest) {
        EndWord();
        prefixes_.push_back(Prefix{std::move(first), std::move(rest), false});
    }
    void PopPrefix() {
        EndWord();
        if (!prefixes_.empty()) prefixes_.pop_back();
    }

    void EnterPre() { ++pre_; }
    void LeavePre() {
        if (pre_ > 0) --pre_;
    }

    // A cell after one with text in the same row gets a separator before its text.
    void StartCell(bool afterText) {
        EndWord();
        cellSeparator_ = afterText;
    }

    // How many words were written so far: text since a point shows as a change.
    std::size_t WordsWritten() {
        EndWord();
        return wordsWritten_;
    }

    // The width of the text on the current line, without its prefix.
    std::size_t LineTextWidth() {
        EndWord();
        return lineOpen_ ? column_ - prefixWidth_ : 0;
    }

    std::string Finish() {
        EndWord();
        if (started_ && breaksSinceText_ == 0) out_.push_back('\n');
        return std::move(out_);
    }

    // Room for the text of `size` bytes of HTML, so that it seldom has to move.
    void Reserve(std::size_t size) { out_.reserve(size + 64); }

  private:
    static bool IsAsciiGraphic(char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) < 0x7F;
    }
    static bool IsAsciiBlank(char c) {
        return static_cast<unsigned char>(c) <= 0x20 || static_cast<unsigned char>(c) == 0x7F;
    }

    // Whether a word of `width` columns starting now goes on the current line after
    // its text, with no line breaks, cell separator or wrap to see to first.
    bool FitsOnOpenLine(std::size_t width) const {
        return !inWord_ && lineOpen_ && started_ && pendingBreaks_ == 0 && breaksSinceText_ == 0 &&
               !cellSeparator_ && column_ > prefixWidth_ &&
               column_ + (space_ ? 1 : 0) + width <= kTextWidth;
    }

    // The characters of a word go straight to the text; where the word turns out
    // not to fit on the line, it moves to the next one when it ends.
    void ContinueWord() {
        if (!inWord_) BeginWord(space_ || afterWide_);
        afterWide_ = false;
    }

    void BeginWord(bool breakable) {
        WriteBreaks();
        bool space = space_;
        if (!lineOpen_) {
            StartLine();
            space = false;
        } else if (breaksSinceText_ > 0) {
            space = false;
        }
        if (cellSeparator_) {
            cellSeparator_ = false;
            if (column_ > prefixWidth_) {
                out_ += " |";
                column_ += 2;
                space = true;
            }
        }
        lineHadText_ = column_ > prefixWidth_;
        spaceWritten_ = space && lineHadText_;
        if (spaceWritten_) {
            out_.push_back(' ');
            ++column_;
        }
        wordStart_ = out_.size();
        wordStartColumn_ = column_;
        wordBreakable_ = breakable;
        inWord_ = true;
        space_ = false;
        started_ = true;
        breaksSinceText_ = 0;
        ++wordsWritten_;
    }

    void Append(std::string_view piece, std::size_t width) {
        out_.append(piece);
        column_ += width;
    }

    void EndWord() {
        if (!inWord_) return;
        inWord_ = false;
        if (!lineHadText_ || column_ <= kTextWidth || !(spaceWritten_ || wordBreakable_)) return;
        // The word moves to a new line: the blank before it becomes the line break,
        // and the prefix of the new line goes between.
        const std::size_t wordWidth = column_ - wordStartColumn_;
        const std::size_t cut = wordStart_ - (spaceWritten_ ? 1 : 0);
        out_.replace(cut, wordStart_ - cut, "\n" + LinePrefix());
        column_ = prefixWidth_ + wordWidth;
        lineOpen_ = true;
    }

    void StartLine() {
        out_ += LinePrefix();
        column_ = prefixWidth_;
        lineOpen_ = true;
    }

    // The prefix of a new line, whose width it notes in prefixWidth_.
    std::string LinePrefix() {
        std::string prefix;
        for (Prefix& p : prefixes_) {
            prefix += p.used ? p.rest : p.first;
            p.used = true;
        }
        prefixWidth_ = prefixes_.empty() ? 0 : WidthOf(prefix);
        return prefix;
    }

    // The line breaks asked for since the last text, with the prefix of quotes on
    // the empty lines between.
    void WriteBreaks() {
        if (!started_) {
            pendingBreaks_ = 0;
            return;
        }
        while (breaksSinceText_ < pendingBreaks_) {
            if (!lineOpen_ && breaksSinceText_ > 0) {
                // Only quotes already under way mark the empty lines; one about to
                // start begins after them.
                std::string quote;
                for (const Prefix& p : prefixes_)
                    if (p.used && p.rest.find('>') != std::string::npos) quote += p.rest;
                while (!quote.empty() && quote.back() == ' ') quote.pop_back();
                out_ += quote;
            }
            out_.push_back('\n');
            lineOpen_ = false;
            ++breaksSinceText_;
        }
        pendingBreaks_ = 0;
    }

    void Preformatted(std::string_view text) {
        EndWord();
        std::size_t pos = 0;
        while (pos < text.size()) {
            const std::size_t newline = text.find_first_of("\r\n", pos);
            const std::size_t end = newline == std::string_view::npos ? text.size() : newline;
            if (end > pos) {
                WriteBreaks();
                if (!lineOpen_) StartLine();
                // Control characters other than tabs show as nothing in a text.
                std::string line;
                for (char c : text.substr(pos, end - pos)) {
                    const auto u = static_cast<unsigned char>(c);
                    if ((u >= 0x20 && u != 0x7F) || c == '\t') line.push_back(c);
                }
                out_.append(line);
                column_ += WidthOf(line);
                started_ = true;
                breaksSinceText_ = 0;
                ++wordsWritten_;
            }
            if (newline == std::string_view::npos) break;
            pos = newline + (text.substr(newline, 2) == "\r\n" ? 2 : 1);
            if (started_) pendingBreaks_ = std::max(pendingBreaks_, breaksSinceText_) + 1;
        }
        space_ = false;
    }

    std::string out_;
    std::vector<Prefix> prefixes_;
    bool inWord_ = false;
    std::size_t wordStart_ = 0;        // where the current word's characters begin in out_
    std::size_t wordStartColumn_ = 0;  // and in the line
    bool wordBreakable_ = false;       // the word may start a new line though no blank is before it
    bool spaceWritten_ = false;        // a blank was written before the word
    bool lineHadText_ = false;         // the line held text before the word
    bool space_ = false;               // blanks came since the last word
    bool afterWide_ = false;           // the last character was a CJK one
    bool started_ = false;             // some text was written
    bool lineOpen_ = false;            // the current line has its prefix written
    bool cellSeparator_ = false;
    int pendingBreaks_ = 0;
    int breaksSinceText_ = 0;
    int pre_ = 0;
    std::size_t column_ = 0;
    std::size_t prefixWidth_ = 0;
    std::size_t wordsWritten_ = 0;
};

// Follows the parser's stream of elements and text and tells the writer what to do.
class Renderer {
  public:
    void Start(std::string_view name, const xmlChar** attributes) {
        const Kind kind = KindOfCached(name);
        Open open{name, kind, false, 0};
        if (skipped_ > 0 || kind == Kind::kSkipped) {
            ++skipped_;
            open.skipped = true;
            open_.push_back(std::move(open));
            return;
        }
        switch (kind) {
            case Kind::kLine:
                writer_.Break(1);
                if (name == "hr") {
                    writer_.Word(std::string(kTextWidth / 2, '-'), false);
                    writer_.Break(1);
                }
                break;
            case Kind::kParagraph:
                writer_.Break(2);
                break;
            case Kind::kHeading:
                writer_.Break(2);
                open.wordsAtStart = writer_.WordsWritten();
                break;
            case Kind::kList: {
                writer_.Break(InList() ? 1 : 2);
                const char* start = Attribute(attributes, "start");
                long number = start != nullptr ? std::strtol(start, nullptr, 10) : 1;
                if (number < 0 || number > 1000000000) number = 1;
                lists_.push_back(List{name == "ol", number});
                break;
            }
            case Kind::kListItem: {
                writer_.Break(1);
                std::string marker = "* ";
                if (!lists_.empty() && lists_.back().ordered)
                    marker = std::to_string(lists_.back().next++) + ". ";
                writer_.PushPrefix(marker, std::string(marker.size(), ' '));
                break;
            }
            case Kind::kQuote:
                writer_.Break(2);
                writer_.PushPrefix("> ", "> ");
                break;
            case Kind::kDefinition:
                writer_.Break(1);
                writer_.PushPrefix("    ", "    ");
                break;
            case Kind::kPre:
                writer_.Break(2);
                writer_.EnterPre();
                break;
            case Kind::kTable:
                writer_.Break(1);
                tables_.push_back(writer_.WordsWritten());
                break;
            case Kind::kRow:
                writer_.Break(1);
                if (!tables_.empty()) tables_.back() = writer_.WordsWritten();
                break;
            case Kind::kCell:
                writer_.StartCell(!tables_.empty() && writer_.WordsWritten() != tables_.back());
                break;
            case Kind::kLink:
                links_.push_back(Link{ShownTarget(Attribute(attributes, "href")), {}});
                break;
            case Kind::kInline:
                if (name == "br") {
                    writer_.LineBreak();
                } else if (name == "img") {
                    Image(Attribute(attributes, "alt"));
                }
                break;
            case Kind::kSkipped:
                break;
        }
        open_.push_back(std::move(open));
    }

    void End(std::string_view name) {
        // The parser closes what it opened; should an end come without its start, the
        // elements above the match close with it, and an end that matches nothing is
        // left alone.
        auto match = std::find_if(open_.rbegin(), open_.rend(),
                                  [&](const Open& o) { return o.name == name; });
        if (match == open_.rend()) return;
        const std::size_t keep = static_cast<std::size_t>(open_.rend() - match) - 1;
        while (open_.size() > keep) {
            Close(open_.back());
            open_.pop_back();
        }
    }

    void Characters(std::string_view text) {
        if (skipped_ > 0) return;
        writer_.Text(text);
        if (!links_.empty()) KeepLinkText(text);
    }

    std::string Finish() {
        while (!open_.empty()) {
            Close(open_.back());
            open_.pop_back();
        }
        return writer_.Finish();
    }

    std::size_t Depth() const { return open_.size(); }

    // The parser keeps one copy of each element name, so the kind of an element is
    // looked up once per name rather than once per element.
    Kind KindOfCached(std::string_view name) {
        const auto found = kinds_.find(name.data());
        if (found != kinds_.end()) return found->second;
        const Kind kind = KindOf(name);
        if (kinds_.size() < 4096) kinds_.emplace(name.data(), kind);
        return kind;
    }
    void Reserve(std::size_t htmlSize) { writer_.Reserve(htmlSize); }

  private:
    struct Open {
        std::string_view name;  // held by the parser while it runs
        Kind kind;
        bool skipped;
        std::size_t wordsAtStart;  // of a heading: whether it has text to underline
    };
    struct List {
        bool ordered;
        long next;
    };
    struct Link {
        std::string target;
        std::string text;  // as far as kMaxLinkText: a longer text is not a URL
    };
    static constexpr std::size_t kMaxLinkText = 4096;

    bool InList() const { return !lists_.empty(); }

    void Image(const char* alt) {
        if (alt == nullptr) return;
        std::string text(alt);
        std::string collapsed;
        bool blank = false;
        for (char c : text) {
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                blank = !collapsed.empty();
            } else {
                if (blank) collapsed.push_back(' ');
                blank = false;
                collapsed.push_back(c);
            }
        }
        if (collapsed.empty()) return;
        writer_.Text("[");
        writer_.Text(collapsed);
        writer_.Text("]");
        if (!links_.empty()) KeepLinkText(alt);
    }

    void KeepLinkText(std::string_view text) {
        std::string& kept = links_.back().text;
        kept.append(text.substr(0, kMaxLinkText - std::min(kMaxLinkText, kept.size())));
    }

    void Close(const Open& open) {
        if (open.skipped) {
            --skipped_;
            return;
        }
        switch (open.kind) {
            case Kind::kLine:
                writer_.Break(1);
                break;
            case Kind::kParagraph:
                writer_.Break(2);
                break;
            case Kind::kHeading: {
                const char level = open.name[1];
                if ((level == '1' || level == '2') && writer_.WordsWritten() != open.wordsAtStart) {
                    const std::size_t width = std::min(writer_.LineTextWidth(), kTextWidth);
                    writer_.Break(1);
                    if (width > 0)
                        writer_.Word(std::string(width, level == '1' ? '=' : '-'), false);
                }
                writer_.Break(2);
                break;
            }
            case Kind::kList:
                if (!lists_.empty()) lists_.pop_back();
                writer_.Break(InList() ? 1 : 2);
                break;
            case Kind::kListItem:
            case Kind::kDefinition:
                writer_.PopPrefix();
                writer_.Break(1);
                break;
            case Kind::kQuote:
                writer_.PopPrefix();
                writer_.Break(2);
                break;
            case Kind::kPre:
                writer_.LeavePre();
                writer_.Break(2);
                break;
            case Kind::kTable:
                if (!tables_.empty()) tables_.pop_back();
                writer_.Break(1);
                break;
            case Kind::kRow:
                writer_.Break(1);
                break;
            case Kind::kCell:
                writer_.Space();
                break;
            case Kind::kLink:
                if (!links_.empty()) {
                    const Link& link = links_.back();
                    std::string text;
                    bool blank = false;
                    for (char c : link.text) {
                        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
                            blank = !text.empty();
                        } else {
                            if (blank) text.push_back(' ');
                            blank = false;
                            text.push_back(c);
                        }
                    }
                    if (!link.target.empty() && !TextIsTarget(text, link.target))
                        writer_.Word("<" + link.target + ">", true);
                    links_.pop_back();
                }
                break;
            case Kind::kInline:
            case Kind::kSkipped:
                break;
        }
    }

    TextWriter writer_;
    std::vector<Open> open_;
    std::vector<List> lists_;
    std::vector<std::size_t> tables_;  // per table: the words written when its row began
    std::vector<Link> links_;
    std::size_t skipped_ = 0;
    std::unordered_map<const char*, Kind> kinds_;
};

struct ParseState {
    const LibXml* lib = nullptr;
    Renderer renderer;
    std::string fatal;  // the parser's message when it stopped
    bool tooDeep = false;
};

ParseState& StateOf(void* context) {
    return *static_cast<ParseState*>(static_cast<htmlParserCtxtPtr>(context)->_private);
}

void OnStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    ParseState& state = StateOf(context);
    if (state.renderer.Depth() >= kMaxHtmlNesting) {
        state.tooDeep = true;
        state.lib->stopParser(static_cast<htmlParserCtxtPtr>(context));
        return;
    }
    state.renderer.Start(reinterpret_cast<const char*>(name), attributes);
}

void OnEnd(void* context, const xmlChar* name) {
    StateOf(context).renderer.End(reinterpret_cast<const char*>(name));
}

void OnCharacters(void* context, const xmlChar* text, int length) {
    StateOf(context).renderer.Characters(
        std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)));
}

void OnError(void* context, xmlErrorPtr error) {
    if (error == nullptr || error->level != XML_ERR_FATAL || context == nullptr) return;
    ParseState& state = StateOf(context);
    if (state.fatal.empty() && error->message != nullptr) {
        state.fatal = error->message;
        while (!state.fatal.empty() && (state.fatal.back() == '\n' || state.fatal.back() == ' '))
            state.fatal.pop_back();
    }
}

struct ContextFree {
    const LibXml* lib;
    void operator()(htmlParserCtxtPtr context) const { lib->freeParserContext(context); }
};

}  // namespace

Utf8Text RenderHtmlAsText(std::string_view utf8Html) {
    Utf8Text result;
    if (utf8Html.size() > (std::size_t{1} << 30)) {
        result.refusal = "HTML part larger than 1 GiB";
        return result;
    }
    // The parser takes a NUL for the end of its input; HTML reads it as U+FFFD.
    std::string withoutNul;
    if (utf8Html.find('\0') != std::string_view::npos) {
        withoutNul.reserve(utf8Html.size() + 64);
        for (char c : utf8Html) {
            if (c == '\0') {
                withoutNul += "\xEF\xBF\xBD";
            } else {
                withoutNul.push_back(c);
            }
        }
        utf8Html = withoutNul;
    }
    std::string why;
    const LibXml* lib = LoadLibXml(&why);
    if (lib == nullptr) {
        result.refusal = "no HTML parser: " + why;
        return result;
    }
    const std::unique_ptr<htmlParserCtxt, ContextFree> context(lib->newParserContext(),
                                                               ContextFree{lib});
    if (!context) {
        result.refusal = "HTML not readable: out of memory";
        return result;
    }
    xmlSAXHandler handler;
    std::memset(&handler, 0, sizeof handler);
    handler.initialized = XML_SAX2_MAGIC;  // so that errors come to serror
    handler.startElement = OnStart;
    handler.endElement = OnEnd;
    handler.characters = OnCharacters;
    handler.ignorableWhitespace = OnCharacters;
    handler.cdataBlock = OnCharacters;  // the text of <script> and <style>, skipped there
    handler.serror = OnError;
    *context->sax = handler;
    ParseState state;
    state.lib = lib;
    state.renderer.Reserve(utf8Html.size());
    context->_private = &state;
    context->userData = context.get();
    // The text is UTF-8 already: no <meta> may make the parser convert it again.
    const int options = HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                        HTML_PARSE_NONET | HTML_PARSE_NODEFDTD | HTML_PARSE_IGNORE_ENC;
    htmlDocPtr document =
        lib->readMemory(context.get(), utf8Html.data(), static_cast<int>(utf8Html.size()), nullptr,
                        "UTF-8", options);
    if (document != nullptr)
        lib->freeDocument(document);  // none is built: the handler makes no tree
    if (state.tooDeep) {
        result.refusal = "HTML nested deeper than " + std::to_string(kMaxHtmlNesting) + " elements";
        return result;
    }
    if (context->disableSAX != 0 || !state.fatal.empty()) {
        result.refusal = "HTML not readable: " +
                         (state.fatal.empty() ? std::string("parser stopped") : state.fatal);
        return result;
    }
    result.text = state.renderer.Finish();
    result.ok = true;
    return result;
}

bool HtmlParserAvailable(std::string* why) { return LoadLibXml(why) != nullptr; }

Utf8Text ConvertHtmlPart(std::string_view body, std::string_view transferEncoding,
                         std::string_view contentType) {
    Utf8Text result;
    const std::optional<std::string> charsetParameter = ParameterValue(contentType, "charset");
    std::string lowered(contentType);
    for (char& c : lowered) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // A charset named where it cannot be read is not taken for none.
    if (!charsetParameter && lowered.find("charset") != std::string::npos) {
        result.refusal = "charset parameter not readable";
        return result;
    }
    // A 50 MB part is copied only where it must change: out of its transfer
    // encoding, out of a charset other than UTF-8.
    std::string decodedBytes;
    std::string_view decoded = body;
    if (!LeavesBodyAsItIs(transferEncoding)) {
        std::optional<std::string> bytes = DecodeTransferEncoding(body, transferEncoding);
        if (!bytes) {
            std::string name(transferEncoding);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
            result.refusal = "transfer encoding " + name + " not known";
            return result;
        }
        decodedBytes = std::move(*bytes);
        decoded = decodedBytes;
    }
    const HtmlCharset charset = ChooseHtmlCharset(decoded, charsetParameter.value_or(""));
    if (charset.label.empty()) {
        result.refusal = "not valid UTF-8 and no charset declared";
        return result;
    }
    decoded.remove_prefix(charset.byteOrderMark);
    if (IconvNameFor(charset.label) == "UTF-8") {
        if (!IsValidUtf8(decoded)) {
            result.refusal = "does not convert cleanly from " + charset.label;
            return result;
        }
        return RenderHtmlAsText(decoded);
    }
    Utf8Text utf8 = ConvertToUtf8(decoded, charset.label);
    std::string().swap(decodedBytes);
    if (!utf8.ok) return utf8;
    return RenderHtmlAsText(utf8.text);
}

TextPart MakeTextPart(std::string_view text, std::string_view lineBreak) {
    TextPart part;
    part.contentType = "text/plain; charset=utf-8";
    part.transferEncoding = "quoted-printable";
    part.body = EncodeQuotedPrintable(text, lineBreak);
    return part;
}

}  // namespace vornek
