// The icon of a file's type from the desktop's icon theme, for the pictures of documents.
#pragma once

namespace tarvik {

// Installs the icon theme's lookup (by the file's MIME type, then its generic type) as the
// file icon provider of the document pictures.
void InstallFileIconProvider();

}  // namespace tarvik
