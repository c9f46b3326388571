// The content viewers, the SQL preview and the shapefile search of the database windows, lent
// to the shapefile and CSV windows for their preview pages, "view" links and multiple-files
// search.
#pragma once

namespace tarvik {

void InstallImportContentViewers();

}  // namespace tarvik
