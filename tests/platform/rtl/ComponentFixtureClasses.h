// The classes of the component-stream fixtures (tests/fixtures/rtl/fpc/fixtures.pas), with a
// property of every kind a stream holds. Shared by the component-stream tests and the fuzz
// target of the stream reader; include it in one translation unit per program (it registers
// the classes).
#pragma once

#include "platform/rtl/ComponentStream.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarvik {

enum class TFixKind : uint8_t { fkNone, fkArea, fkLine, fkPoint };
TARVIK_REGISTER_ENUM(TFixKind, "fkNone", "fkArea", "fkLine", "fkPoint");
enum class TFixOption { foBold, foItalic, foUnderline, foStrike };
TARVIK_REGISTER_ENUM(TFixOption, "foBold", "foItalic", "foUnderline", "foStrike");

class TFixItem : public TObject {
    TARVIK_CLASS(TFixItem)
public:
    std::string Name;
    int Value = 0;
};

// A minimal collection: what the registry needs of one.
class TFixItems : public TObject {
    TARVIK_CLASS(TFixItems)
public:
    int Count() const { return static_cast<int>(FItems.size()); }
    TFixItem* GetItem(int i) const { return FItems.at(static_cast<size_t>(i)).get(); }
    TFixItem* Add() {
        FItems.push_back(std::make_unique<TFixItem>());
        return FItems.back().get();
    }
    void Clear() { FItems.clear(); }
    std::vector<std::unique_ptr<TFixItem>> FItems;
};

class TFixSub : public TObject {
    TARVIK_CLASS(TFixSub)
public:
    std::string Caption;
    int Count = 0;
};

class TFixRoot : public TObject {
    TARVIK_CLASS(TFixRoot)
public:
    int Small = 0, Mid = 0, Big = 0, Negative = 0;
    int64_t Huge = 0;
    double Ratio = 0, Tiny = 0;
    std::string Text, LongText;
    bool Flag = false, Off = true;
    TFixKind Kind = TFixKind::fkNone;
    uint32_t Options = 0;
    char Letter = 0;
    std::string Wide;
    float SingleVal = 0;
    double CurrVal = 0;
    TDateTime WhenVal = 0;
    std::vector<uint8_t> Data;

    TStringList* GetLines() { return &FLines; }
    TFixItems* GetItems() { return &FItems; }
    TFixSub* GetSub() { return &FSub; }

    void DefineProperties(TFiler& filer) {
        filer.DefineBinaryProperty(
            "Data",
            [this](TStream& s) {
                Data.resize(static_cast<size_t>(s.GetSize()));
                s.ReadBuffer(Data.data(), s.GetSize());
            },
            [this](TStream& s) { s.WriteBuffer(Data.data(), static_cast<int64_t>(Data.size())); }, !Data.empty());
    }

    // The values the Pascal program's Fill sets.
    void Fill() {
        Small = 5;
        Mid = 1000;
        Big = 100000;
        Negative = -2000000000;
        Huge = 1000000000000;
        Ratio = 2.5;
        Tiny = -1.25e-300;
        Text = "It's a test";
        LongText.clear();
        for (int i = 0; i < 30; ++i)
            LongText += "abcdefghi" + std::to_string(i % 10);
        Wide = "Stra\xC3\x9F" "e \xE2\x82\xAC";
        Flag = true;
        Off = false;
        Kind = TFixKind::fkLine;
        Options = 1u << 0 | 1u << 2;
        Letter = 'Q';
        FLines.Clear();
        FLines.Add("first");
        FLines.Add("");
        FLines.Add("third line");
        FItems.Clear();
        TFixItem* item = FItems.Add();
        item->Name = "one";
        item->Value = 1;
        item = FItems.Add();
        item->Name = "two";
        item->Value = -300;
        FSub.Caption = "nested";
        FSub.Count = 7;
        Data.resize(40);
        for (int i = 0; i < 40; ++i)
            Data[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 6);
        SingleVal = 1.5f;
        CurrVal = 12.3456;
        WhenVal = 45000.25;
    }

private:
    TStringList FLines;
    TFixItems FItems;
    TFixSub FSub;
};

TARVIK_REGISTER_CLASS(TFixItem, TObject) {
    c.Property("Name", &TFixItem::Name);
    c.Property("Value", &TFixItem::Value);
}

TARVIK_REGISTER_CLASS(TFixItems, TObject) {
    c.Collection(&TFixItems::Count, &TFixItems::GetItem, &TFixItems::Add, &TFixItems::Clear).ItemClass<TFixItem>();
}

TARVIK_REGISTER_CLASS(TFixSub, TObject) {
    c.Property("Caption", &TFixSub::Caption);
    c.Property("Count", &TFixSub::Count);
}

TARVIK_REGISTER_CLASS(TFixRoot, TObject) {
    c.Property("Small", &TFixRoot::Small);
    c.Property("Mid", &TFixRoot::Mid);
    c.Property("Big", &TFixRoot::Big);
    c.Property("Negative", &TFixRoot::Negative);
    c.Property("Huge", &TFixRoot::Huge);
    c.Property("Ratio", &TFixRoot::Ratio);
    c.Property("Tiny", &TFixRoot::Tiny);
    c.Property("Text", &TFixRoot::Text);
    c.Property("LongText", &TFixRoot::LongText);
    c.Property("Flag", &TFixRoot::Flag);
    c.Property("Off", &TFixRoot::Off);
    c.Property("Kind", &TFixRoot::Kind);
    c.Set<TFixOption>("Options", &TFixRoot::Options, &TFixRoot::Options);
    c.Property("Letter", &TFixRoot::Letter);
    c.Property("Lines", &TFixRoot::GetLines);
    c.Property("Items", &TFixRoot::GetItems);
    c.Property("Sub", &TFixRoot::GetSub);
    c.Property("Wide", &TFixRoot::Wide);
    c.Property("SingleVal", &TFixRoot::SingleVal);
    c.Property("CurrVal", &TFixRoot::CurrVal).Currency();
    c.Property("WhenVal", &TFixRoot::WhenVal).DateTime();
    c.DefineProperties(&TFixRoot::DefineProperties);
}

}  // namespace tarvik
