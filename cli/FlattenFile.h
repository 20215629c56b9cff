// Flattens a message in a regular file, read once from the front in pieces.
#pragma once

#include <string>

#include "cli/FileDescriptor.h"
#include "cli/FlattenMessage.h"

namespace vornek::cli {

// FlattenInPieces for the regular file `name`, open on `fd` at its start with
// `state`. Throws IoError when the file cannot be read or changes while it is read.
FlattenOutcome FlattenFile(int fd, const FileState& state, const std::string& name);

}  // namespace vornek::cli
