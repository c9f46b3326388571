// The tags of documents in the project database: texts separated by ";".
#pragma once

#include <string>

namespace tarvik {

// The stored tags joined with given ones: sorted without regard to case, each once.
std::string MergeDocumentTags(const std::string& Stored, const std::string& Given);

}  // namespace tarvik
