// The small controls the layout dialogs share (with the element dialogs' colour swatch): a
// list of the five frame codes as pictures, the "Font" page, the content menu below a button,
// and the conversions between the models' texts and Qt's.
#pragma once

#include "dialogs/forms/ElementForms.h"
#include "layout/LayoutDialogFields.h"

#include <QComboBox>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace tarvik {

class TFontComboBox;
struct TContentFontControls;

inline QString Q(const std::string& Text) { return QString::fromStdString(Text); }
inline std::string S(const QString& Text) { return Text.toStdString(); }

// A list filled with Items.
void FillCombo(QComboBox* Combo, const std::vector<std::string>& Items);

// The five frame codes: none, thin, double thin, thin and thick, thick and thin.
class TFrameCodeCombo : public QComboBox {
public:
    explicit TFrameCodeCombo(QWidget* Parent = nullptr);
};

// A colour button with a menu: "No colour" (-1) and "More..." (the colour picker).
class TColourMenuButton : public QPushButton {
public:
    explicit TColourMenuButton(QWidget* Parent = nullptr);
    TColor Colour() const { return FColour; }
    void SetColour(TColor Value);

private:
    TColor FColour = KNoColor;
};

// The "Font" page: typeface, colour, bold/italic/underline and the "Auto"/"Fixed:" size.
class TContentFontPage : public QWidget {
public:
    // WithSizeRadios false: a plain size edit (a real number) instead of the two radios.
    // WithColourMenu: the colour is chosen with a colour button and its menu, not a swatch.
    explicit TContentFontPage(bool WithSizeRadios, QWidget* Parent = nullptr, bool WithColourMenu = false);
    void Load(const TContentFontControls& Font);
    void Store(TContentFontControls& Font) const;

    TFontComboBox* TypefaceCombo;
    TColourSwatch* ColourSwatch = nullptr;
    TColourMenuButton* ColourButton = nullptr;
    QCheckBox* BoldCheck;
    QCheckBox* ItalicCheck;
    QCheckBox* UnderlineCheck;
    QRadioButton* AutoRadio = nullptr;
    QRadioButton* FixedRadio = nullptr;
    QLineEdit* SizeEdit;
};

// The views list of a visibility page.
void FillViewsList(QListWidget* List, const std::vector<TLayoutViewItem>& Views);
void ReadViewsList(QListWidget* List, std::vector<TLayoutViewItem>& Views);

// Shows the content menu of Entries below Button; Chosen receives the index of the item.
void ShowContentMenu(QWidget* Button, const std::vector<TContentMenuEntry>& Entries,
                     const std::function<void(size_t)>& Chosen);

// Warns with Message (the print-frame and floating-object dialogs' refused OK).
void ShowLayoutError(QWidget* Parent, const std::string& Message);

}  // namespace tarvik
