// libxml2's HTML parser, loaded the first time HTML is converted.
#include "mime/LibXml.h"

#include <dlfcn.h>

#include <optional>

namespace vornek {
namespace {

// The library the headers were built for: the build puts its shared-object name
// here (libxml2.so.2 for the 2.9 to 2.13 series), so that a library with another
// binary interface is never loaded in its place.
#ifndef VORNEK_LIBXML2_SONAME
#error "VORNEK_LIBXML2_SONAME must name libxml2's shared object"
#endif

template <typename Function>
bool Bind(void* library, const char* name, Function& function, std::string& why) {
    // POSIX allows the object pointer dlsym gives to stand for a function.
    function = reinterpret_cast<Function>(dlsym(library, name));
    if (function == nullptr) why = std::string(VORNEK_LIBXML2_SONAME) + " has no " + name;
    return function != nullptr;
}

struct Loaded {
    std::optional<LibXml> functions;
    std::string why;
};

Loaded Load() {
    Loaded loaded;
    // Never closed: the parser's global state lives as long as the process.
    void* library = dlopen(VORNEK_LIBXML2_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char* error = dlerror();
        loaded.why = error != nullptr ? error : "cannot load " VORNEK_LIBXML2_SONAME;
        return loaded;
    }
    LibXml lib{};
    if (!Bind(library, "xmlInitParser", lib.initParser, loaded.why) ||
        !Bind(library, "htmlNewParserCtxt", lib.newParserContext, loaded.why) ||
        !Bind(library, "htmlFreeParserCtxt", lib.freeParserContext, loaded.why) ||
        !Bind(library, "htmlCtxtReadMemory", lib.readMemory, loaded.why) ||
        !Bind(library, "xmlFreeDoc", lib.freeDocument, loaded.why) ||
        !Bind(library, "xmlStopParser", lib.stopParser, loaded.why))
        return loaded;
    lib.initParser();
    loaded.functions = lib;
    return loaded;
}

}  // namespace

const LibXml* LoadLibXml(std::string* why) {
    static const Loaded loaded = Load();
    if (!loaded.functions && why != nullptr) *why = loaded.why;
    return loaded.functions ? &*loaded.functions : nullptr;
}

}  // namespace vornek
