// The frameset of the six map contents on one A4 sheet, as the tests and the printing benchmark
// lay out the demo's world: the primary map, a secondary map at its right, and below them the
// legend, the locality map, and the north arrow above the scale bar.
#pragma once

#include "layout/PrintFrames.h"
#include "project/Project.h"

namespace tarvik {

// Adds the frameset to Project and answers its root; Legend, when given, receives the legend's frame.
inline TPrintFrame* AddSixContentFrameset(TProject& Project, TPrintFrame** Legend = nullptr) {
    TPrintFrame* root = Project.PrintFrames()->Add();
    root->SetOffset(10);
    const auto child = [](TPrintFrame* Parent, TAlign Align, double Size, const char* Content) {
        TPrintFrame* f = Parent->ChildFrames()->Add();
        f->SetAlignment(Align);
        if (Align == TAlign::alTop || Align == TAlign::alBottom) f->SetHeight(Size);
        else f->SetWidth(Size);
        f->SetContentType(Content);
        return f;
    };
    TPrintFrame* strip = child(root, TAlign::alBottom, 70, "");
    TPrintFrame* legend = child(strip, TAlign::alLeft, 70, "TLegend");
    if (Legend) *Legend = legend;
    child(strip, TAlign::alLeft, 60, "TLocalityMap");
    child(strip, TAlign::alBottom, 15, "TScaleBar");
    child(strip, TAlign::alClient, 0, "TNorthArrow");
    child(root, TAlign::alRight, 50, "TInsetMap");
    child(root, TAlign::alClient, 0, "TPrimaryMap")->SetPrimaryMap(true);
    return root;
}

}  // namespace tarvik
