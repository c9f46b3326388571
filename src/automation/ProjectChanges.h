// An automation call that changes a project runs as one unit of the project database: a
// script, a copy or move of entities, a delete, an emptied class. Every such call goes through
// RunAsOneChange, so that each one either happens whole or leaves the project as it was.
//
// What must stay true:
// 1. Without a transaction of the caller the call is the caller's one unit: committed when it
//    returns, rolled back whole when it raises (the error passes on). Inside the caller's
//    transaction it is part of that one: a failure makes the whole of it roll back.
// 2. After the unit ends, committed or not, the spatial index, the thematic queries and the
//    map follow what the database holds: a call that may change rows behind the entities' back
//    (a script) has the index of every class whose rows it changed rebuilt and its queries
//    regenerated, and the map is drawn again.
#pragma once

#include <functional>

namespace tarvik {
class TProject;
}

namespace tarvik::automation {

enum class TRowChanges {
    // The work changes entities through their own saves and deletes, which keep the index.
    rcThroughEntities,
    // The work may change rows by statements (a script), which the index does not see.
    rcByStatements,
};

void RunAsOneChange(TProject* Project, TRowChanges Changes, const std::function<void()>& Work);

}  // namespace tarvik::automation
