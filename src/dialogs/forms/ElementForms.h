// The windows of the pen, fill, symbol and font dialogs. Each shows a TElementDialogLogic: the
// controls write into the logic's working copy at once and the sample shows it; OK asks the
// logic to write the element back and stays open, naming the field, when a number is wrong.
#pragma once

#include "dialogs/ElementDialogs.h"

#include <QDialog>
#include <QFrame>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

namespace tarvik {

class TFontComboBox;

// Runs Work; an error it raises is shown and answered with false.
bool ShowingErrors(const std::function<void()>& Work);

// A colour swatch: the colour as a solid fill, no colour (-1) as black forward-diagonal
// hatching; a press opens the colour picker and OnPicked gets the result.
class TColourSwatch : public QFrame {
public:
    explicit TColourSwatch(QWidget* Parent = nullptr);
    TColor Colour() const { return FColour; }
    void SetColour(TColor Value);
    std::function<void(TColor)> OnPicked;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;

private:
    TColor FColour = 0;
};

// The sample box: the working copy's sample for areas, lines, text and symbols, or for a pen
// with at least two clicked points, the pen along the line through them.
class TElementSampleBox : public QFrame {
public:
    explicit TElementSampleBox(QWidget* Parent = nullptr);
    std::function<TStyleElement*()> Element;
    bool Clickable = false;
    std::vector<TPoint> Knots;

protected:
    void paintEvent(QPaintEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
};

class TElementForm : public QDialog {
public:
    TElementForm(TElementDialogLogic& Logic, const QString& Caption, QWidget* Parent);
    ~TElementForm() override;

    TElementDialogLogic& Logic;
    std::map<EStyleVisibility, QCheckBox*> VisibilityBoxes;
    QLineEdit* MaxScaleEdit = nullptr;
    QLineEdit* MinScaleEdit = nullptr;
    QSpinBox* PriorityEdit = nullptr;
    TElementSampleBox* Sample = nullptr;
    std::map<std::string, QLineEdit*> NumberEdits;
    std::map<std::string, QComboBox*> UnitLists;
    std::map<std::string, TColourSwatch*> Swatches;
    std::map<std::string, QWidget*> Rows;
    QCheckBox* MaintainRatioBox = nullptr;
    QPushButton* OKButton = nullptr;
    QPushButton* CancelButton = nullptr;
    QPushButton* RangesButton = nullptr;

    // Shows the rows named, in that order, and hides the others.
    void ShowRows(const std::vector<std::string>& Names);
    // The logic's texts, units and colours into the controls.
    void LoadControls();
    void OkClick();

protected:
    void showEvent(QShowEvent* Event) override;
    QWidget* LeftColumn;
    QVBoxLayout* LeftLayout;
    QVBoxLayout* RightLayout;
    QWidget* AddRow(const std::string& Name, const QString& Caption, QWidget* Control);
    QLineEdit* AddNumberRow(const std::string& Field, const QString& Caption, bool WithUnits, const QString& After = {},
                            bool WithRatio = false);
    TColourSwatch* AddColourRow(const std::string& Field, const QString& Caption);
    void AddVisibilityGroup(bool WithPriority);
    QButtonGroup* AddTypeButtons(const std::vector<QString>& Captions, std::function<void(int)> OnPick);
    void AddSample(bool Clickable);
    // A number edit the program changed (the ratio partner).
    void RefreshNumbers();
    void Redraw();
    // Where "Ranges..." opens: at the cursor, or at the button's top right corner.
    bool RangesAtButton = false;
    bool FLoadingControls = false;
};

class TPenPropertiesForm : public TElementForm {
public:
    explicit TPenPropertiesForm(QWidget* Parent = nullptr);
    TPen* Pen() const { return FLogic.Pen(); }
    void SetPen(TPen* Value);
    TPenType PenType() const;
    void SetPenType(TPenType Value);
    TPenDialogLogic& PenLogic() { return FLogic; }

    QButtonGroup* TypeButtons;
    QComboBox* LineStyleList;
    QComboBox* PatternCombo;
    QCheckBox* FillSpacesBox;
    QPushButton* ShapeButton;
    std::vector<QCheckBox*> ShapeOptionBoxes;

private:
    void ShapeClick();
    TPenDialogLogic FLogic;
};

class TFillPropertiesForm : public TElementForm {
public:
    explicit TFillPropertiesForm(QWidget* Parent = nullptr);
    TFill* Fill() const { return FLogic.Fill(); }
    void SetFill(TFill* Value);
    TFillType FillType() const;
    void SetFillType(TFillType Value);
    TFillDialogLogic& FillLogic() { return FLogic; }

    QButtonGroup* TypeButtons;
    QPushButton* ShapeButton;
    QPushButton* HatchButton;

private:
    void ShapeClick();
    void HatchClick();
    TFillDialogLogic FLogic;
};

class TSymbolPropertiesForm : public TElementForm {
public:
    explicit TSymbolPropertiesForm(QWidget* Parent = nullptr);
    TSymbol* Symbol() const { return FLogic.Symbol(); }
    void SetSymbol(TSymbol* Value);
    TSymbolType SymbolType() const;
    void SetSymbolType(TSymbolType Value);
    TSymbolDialogLogic& SymbolLogic() { return FLogic; }
    // Loads a picture file into the working copy; false (and an error shown) when it cannot be
    // read.
    bool LoadPicture(const QString& FileName);

    QButtonGroup* TypeButtons;
    QPushButton* ShapeButton;
    QPushButton* ImageButton;
    QCheckBox* TransparentBox;

private:
    void ShapeClick();
    void ImageClick();
    TSymbolDialogLogic FLogic;
};

class TFontPropertiesForm : public TElementForm {
public:
    explicit TFontPropertiesForm(QWidget* Parent = nullptr);
    TFont* Font() const { return FLogic.Font(); }
    void SetFont(TFont* Value);
    TFontDialogLogic& FontLogic() { return FLogic; }

    TFontComboBox* TypefaceCombo;
    QCheckBox* BoldBox;
    QCheckBox* ItalicBox;
    QCheckBox* UnderlineBox;
    QButtonGroup* BackgroundButtons;
    QComboBox* HAlignList;
    QComboBox* VAlignList;

private:
    void StyleChanged();
    TFontDialogLogic FLogic;
};

}  // namespace tarvik
