// The program joins windows of libraries that do not know each other: the database windows'
// add-column dialog for the photograph attribute viewer and the entry-field picker, the
// document link dialog for the database manager's document import, the profile editor as the
// design window's "Data entry" page.
#pragma once

namespace tarvik {

void InstallWindowHooks();

}  // namespace tarvik
