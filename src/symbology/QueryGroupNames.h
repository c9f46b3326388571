// The child queries of a group query by name, ignoring case, as a build meets them: a build
// reuses an existing child for a group text that differs from its name only in case.
#pragma once

#include "platform/rtl/SysUtils.h"

#include <map>
#include <string>

namespace tarvik {

class TGeoQuery;

class TQueryGroupNames {
public:
    TGeoQuery* Find(const std::string& Name) const {
        auto it = FByName.find(UpperCase(Name));
        return it == FByName.end() ? nullptr : it->second;
    }
    void Add(const std::string& Name, TGeoQuery* Query) { FByName.emplace(UpperCase(Name), Query); }

private:
    std::map<std::string, TGeoQuery*> FByName;
};

}  // namespace tarvik
