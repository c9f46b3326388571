// The content viewers and the shapefile search of the database windows, lent to the shapefile
// and CSV import windows for their preview pages and their multiple-files search.
#pragma once

namespace tarvik {

void InstallImportContentViewers();

}  // namespace tarvik
