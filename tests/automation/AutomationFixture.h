// A new project with a project database, and its feature classes as a plug-in sees them.
#pragma once

#include "automation/AutomationApi.h"
#include "automation/Wrappers.h"
#include "features/FeatureProjectFixture.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

namespace tarvik::automation_test {

using namespace tarvik::automation;

class TAutomationTest : public features_test::TFeatureProjectTest {
protected:
    TAutoPtr<IFeatures> Features() { return WrapFeatures(Top()); }
    TAutoPtr<IFeature> Wrap(TGeoFeature* Feature) { return WrapFeature(Feature); }
    // The keys of a walk of the class's entities.
    static std::vector<std::string> Keys(IFeature* Feature) {
        std::vector<std::string> keys;
        for (auto e = Feature->FirstEntity(); e; e = Feature->NextEntity()) keys.push_back(e->GetKey());
        return keys;
    }
    // The message of an automation call that must fail ("" when it did not).
    template <class Call>
    static std::string Failure(Call&& call) {
        try {
            call();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "";
    }
};

}  // namespace tarvik::automation_test
