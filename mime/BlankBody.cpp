// Tells whether the body of a part is blank once its transfer encoding is decoded.
#include "mime/BlankBody.h"

namespace vornek {
namespace {

bool IsBlankByte(unsigned c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The value of a base64 character; -1 for any other byte, which readers skip.
int Base64Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

int HexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void BlankScan::Feed(std::string_view bytes) {
    for (const char byte : bytes) {
        if (!asIs_ && !base64_ && !quotedPrintable_) return;
        const auto c = static_cast<unsigned char>(byte);
        if (asIs_ && !IsBlankByte(c)) asIs_ = false;
        if (base64_) FeedBase64(c);
        if (quotedPrintable_) FeedQuotedPrintable(c);
    }
}

void BlankScan::Finish() {
    if (base64_) FlushBase64();
    // "=X" at the very end is no escape: readers show it as it stands.
    if (qpState_ == 2) quotedPrintable_ = false;
    qpState_ = 0;
}

bool BlankScan::BlankAs(std::string_view encoding) const {
    if (encoding == "base64") return base64_;
    if (encoding == "quoted-printable") return quotedPrintable_;
    return asIs_;
}

void BlankScan::FeedBase64(unsigned char c) {
    // Padding ends a group; readers skip every other byte that is no base64 character.
    if (c == '=') {
        FlushBase64();
        return;
    }
    const int value = Base64Value(c);
    if (value < 0) return;
    base64Bits_ = (base64Bits_ << 6) | static_cast<unsigned>(value);
    if (++base64Count_ == 4) FlushBase64();
}

// Decodes the group gathered so far: two characters give one byte, three give two,
// four give three; a single one gives nothing.
void BlankScan::FlushBase64() {
    const int bytes = base64Count_ - 1;
    if (bytes > 0) {
        const unsigned bits = base64Bits_ << (6 * (4 - base64Count_));
        for (int i = 0; i < bytes; ++i) {
            if (!IsBlankByte((bits >> (16 - 8 * i)) & 0xFFu)) base64_ = false;
        }
    }
    base64Bits_ = 0;
    base64Count_ = 0;
}

void BlankScan::FeedQuotedPrintable(unsigned char c) {
    switch (qpState_) {
        case 0:
            if (c == '=')
                qpState_ = 1;
            else if (!IsBlankByte(c))
                quotedPrintable_ = false;
            return;
        case 1:
            // '=' at the end of a line (blanks may stand between) is a soft line break.
            if (c == '\r' || c == '\n') {
                qpState_ = 0;
            } else if (c != ' ' && c != '\t') {
                const int high = HexValue(c);
                if (high < 0) {
                    quotedPrintable_ = false;  // a lone '=' shows as it stands
                } else {
                    qpHigh_ = static_cast<unsigned>(high);
                    qpState_ = 2;
                }
            }
            return;
        default: {
            const int low = HexValue(c);
            if (low < 0 || !IsBlankByte(qpHigh_ * 16 + static_cast<unsigned>(low)))
                quotedPrintable_ = false;
            qpState_ = 0;
            return;
        }
    }
}

bool IsBlankOnceDecoded(std::string_view body, std::string_view encoding) {
    // '-' is no base64 character, so no base64 text has a line that starts with it.
    // Such a line splits the body where the lines a message is read in pieces from
    // are kept apart, and the groups of four characters on either side could then be
    // read otherwise than a reader reads them: the body is not taken for text.
    if (encoding == "base64" && (body.substr(0, 1) == "-" || body.find("\n-") != body.npos))
        return true;
    BlankScan scan;
    scan.Feed(body);
    scan.Finish();
    return scan.BlankAs(encoding);
}

}  // namespace vornek
