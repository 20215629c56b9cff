// Tells whether the body of a part is blank once its transfer encoding is decoded.
#pragma once

#include <string_view>

namespace vornek {

// Follows the bytes of a body as they come, in pieces of any size, and tells whether
// they are blank (nothing but spaces, tabs and line breaks) as they stand, decoded as
// base64 and decoded as quoted-printable. A reader of a part with text sees it at
// once: each reading stops at its first byte that is not blank, and the scan as a
// whole once no reading is blank any more, so only a body that really is blank
// costs a pass over its bytes.
class BlankScan {
  public:
    void Feed(std::string_view bytes);
    // The body has ended: a base64 group or a quoted-printable escape left open is
    // judged as readers decode it.
    void Finish();

    bool BlankAsIs() const { return asIs_; }
    bool BlankAsBase64() const { return base64_; }
    bool BlankAsQuotedPrintable() const { return quotedPrintable_; }
    // Blank under the transfer `encoding`, a lowered token as a Content-Transfer-Encoding
    // field gives it: base64 and quoted-printable are decoded, anything else is taken
    // as it stands.
    bool BlankAs(std::string_view encoding) const;

  private:
    void FeedBase64(unsigned char c);
    void FlushBase64();
    void FeedQuotedPrintable(unsigned char c);

    bool asIs_ = true;
    bool base64_ = true;
    bool quotedPrintable_ = true;
    // A base64 group of four characters being gathered.
    unsigned base64Bits_ = 0;
    int base64Count_ = 0;
    // A quoted-printable escape being read: 0 none, 1 after '=', 2 after '=' and a hex
    // digit, whose value is kept.
    int qpState_ = 0;
    unsigned qpHigh_ = 0;
};

// True when `body`, decoded with the transfer `encoding` (see BlankScan::BlankAs),
// holds nothing but spaces, tabs and line breaks, or when it is a base64 body with a
// line that starts with '-', which no base64 text has: it is then not taken for text.
bool IsBlankOnceDecoded(std::string_view body, std::string_view encoding);

}  // namespace vornek
