// libxml2's HTML parser, loaded the first time HTML is converted rather than when
// the program starts.
//
// Most runs of vornek convert no HTML, and loading libxml2 with the libraries it
// needs (ICU among them) took about a third of a millisecond off every start, much
// of a mail filter's time on a small message. A machine without libxml2 still
// flattens and strips; only the conversion says that it is missing.
#pragma once

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <string>

namespace vornek {

// The functions of libxml2 the converter calls, with the types its headers give.
struct LibXml {
    decltype(&::xmlInitParser) initParser;
    decltype(&::htmlNewParserCtxt) newParserContext;
    decltype(&::htmlFreeParserCtxt) freeParserContext;
    decltype(&::htmlCtxtReadMemory) readMemory;
    decltype(&::xmlFreeDoc) freeDocument;
    decltype(&::xmlStopParser) stopParser;
};

// libxml2, loaded and set up (xmlInitParser) once, by whichever thread asks first;
// nullptr when it cannot be loaded, and then `why` (if given) says why, in one line.
const LibXml* LoadLibXml(std::string* why = nullptr);

}  // namespace vornek
