// The contents' property dialogs, each over its plain logic in layout/ContentDialogs.h, and the
// one routine that opens the right dialog for a content.
#pragma once

#include "layout/ContentDialogs.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tarvik {

class TColourSwatch;
class TContentFontPage;

// The dialog of Content's class, modal; true on OK (true without a dialog for the class, as
// the contents that have nothing to set).
bool ContentPropertiesDialog(TMapContent* Content);

// Shared frame: pages, OK and Cancel; placed at the mouse pointer on showing.
class TContentPropertiesForm : public QDialog {
public:
    explicit TContentPropertiesForm(const char* Caption, QWidget* Parent = nullptr);
    QTabWidget* Pages;
    QPushButton* OKBtn;
    QPushButton* CancelBtn;
    // The document and plug-in dialogs place their top left corner at the pointer instead.
    bool CornerAtPointer = false;

protected:
    void showEvent(QShowEvent* Event) override;
    // Called by OK before the dialog closes.
    virtual void Store() = 0;
};

class TTextPropertiesForm : public TContentPropertiesForm {
public:
    explicit TTextPropertiesForm(TInsetText* Text, QWidget* Parent = nullptr);
    TTextPropertiesModel Logic;
    QPlainTextEdit* TextMemo;
    QComboBox* AlignCombo;
    QCheckBox* WrapCheck;
    TContentFontPage* FontPage;
    // The memo shows the chosen font.
    void RefreshPreview();

protected:
    void Store() override;
};

class TLegendPropertiesForm : public TContentPropertiesForm {
public:
    explicit TLegendPropertiesForm(TLegend* Legend, QWidget* Parent = nullptr);
    TLegendPropertiesModel Logic;
    QCheckBox* TitleCheck;
    QLineEdit* TitleEdit;
    QLineEdit* IconSizeEdit;
    QCheckBox* MultiColumnCheck;
    TContentFontPage* FontPage;

protected:
    void Store() override;
};

class TScalebarPropertiesForm : public TContentPropertiesForm {
public:
    explicit TScalebarPropertiesForm(TScaleBar* ScaleBar, QWidget* Parent = nullptr);
    TScalebarPropertiesModel Logic;
    QCheckBox* TextCheck;
    QLineEdit* TextEdit;
    TContentFontPage* FontPage;

protected:
    void Store() override;
};

class TLocalityMapPropertiesForm : public TContentPropertiesForm {
public:
    explicit TLocalityMapPropertiesForm(TLocalityMap* Map, QWidget* Parent = nullptr);
    TLocalityMapPropertiesModel Logic;
    QRadioButton* CurrentViewRadio;
    QLineEdit* ScaleFactorEdit;
    QRadioButton* OtherViewRadio;
    QLineEdit* ViewEdit;
    QPushButton* ViewBtn;
    QRadioButton* SavedLocationRadio;
    QComboBox* SavedLocationCombo;
    QCheckBox* DarkenCheck;
    QLineEdit* PercentageEdit;
    QCheckBox* AllowNavigationCheck;

protected:
    void Store() override;
};

class TInsetImagePropertiesForm : public TContentPropertiesForm {
public:
    explicit TInsetImagePropertiesForm(TInsetImage* Image, QWidget* Parent = nullptr);
    TInsetImagePropertiesModel Logic;
    QLabel* PreviewImage;
    QPushButton* LoadBtn;
    QPushButton* PasteBtn;
    QPushButton* ClearBtn;
    QCheckBox* TransparentCheck;
    QLabel* TransparentNote;
    QRadioButton* StretchRadio;
    QRadioButton* ScaleRadio;
    void RefreshPreview();
    // The clipboard's picture in the preview (nothing when it holds none).
    void Paste();

protected:
    void Store() override;
};

class TInsetDocumentPropertiesForm : public TContentPropertiesForm {
public:
    explicit TInsetDocumentPropertiesForm(TInsetOLE* Document, QWidget* Parent = nullptr);
    TInsetDocumentPropertiesModel Logic;
    QPushButton* InsertBtn;
    QPushButton* OpenBtn;
    QPushButton* PropertiesBtn;
    // What the content holds (Description), kept current after "Insert new...".
    QLabel* DocumentNote;
    QComboBox* SizeModeCombo;
    void RefreshDocument();

protected:
    void Store() override;
};

class TPluginCanvasPropertiesForm : public TContentPropertiesForm {
public:
    explicit TPluginCanvasPropertiesForm(TPluginCanvas* Canvas, QWidget* Parent = nullptr);
    TPluginCanvasPropertiesModel Logic;
    QComboBox* ModuleCombo;

protected:
    void Store() override;
};

class TPageRefPropertiesForm : public TContentPropertiesForm {
public:
    explicit TPageRefPropertiesForm(TPageRef* PageRef, QWidget* Parent = nullptr);
    TPageRefPropertiesModel Logic;
    TContentFontPage* FontPage;
    TColourSwatch* BackColourBtn;
    QComboBox* TypeCombo;

protected:
    void Store() override;
};

class TInsetTablePropertiesForm : public TContentPropertiesForm {
public:
    explicit TInsetTablePropertiesForm(TInsetTable* Table, QWidget* Parent = nullptr);
    TInsetTablePropertiesModel Logic;
    QRadioButton* MasterRadio;
    QComboBox* MasterCombo;
    QRadioButton* DetailRadio;
    QLineEdit* FeatureEdit;
    QPushButton* FeatureBtn;
    QComboBox* DetailCombo;
    QListWidget* FieldsList;
    TContentFontPage* FontPage;
    void Refresh();
    // The controls into the logic, without writing the content.
    void ReadControls();

protected:
    void Store() override;
};

}  // namespace tarvik
