// The forms that show, choose, edit and convert the coordinate systems of a project: the
// overview of the project's system and its projected companion, the catalogue browser, the
// editor of a system with its editors of the method parameters and of the to-WGS 84
// transformation. Errors of an action are raised to the caller (the buttons show them); the
// action that raised changes nothing.
#pragma once

#include "crs/Projections.h"
#include "crs/forms/TransformationEditor.h"
#include "geometry/CompGeom.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tarvik {

class TAreaOfUse;
class TCoordSystem;
class TProject;

// The hooks of the project the overview needs and the project does not have yet: its bounds
// (false for an empty project) and the change of its system with conversion of every
// feature's coordinates (false when it did not happen). Without a converter "Convert" says so
// and changes nothing.
using TProjectBoundsHook = std::function<bool(TProject& Project, TDRect& Bounds)>;
using TChangeProjectionHook = std::function<bool(TProject& Project, TCustomProjection& NewSystem)>;
void SetProjectBoundsHook(TProjectBoundsHook Hook);
void SetChangeProjectionHook(TChangeProjectionHook Hook);
// The program's bounds hook: the union of the bounds of the project's feature classes, none
// for a project without features. Installed at start-up.
bool ProjectFeatureBounds(TProject& Project, TDRect& Bounds);
void InstallProjectBoundsCheck();

class TSelectCoordSystemForm : public QDialog {
public:
    explicit TSelectCoordSystemForm(QWidget* parent = nullptr);

    // The entry chosen (null until Select).
    const TCoordSystem* CoordSystem = nullptr;

    QTreeWidget* AreaTree;
    QLineEdit* FilterEdit;
    QListWidget* SystemList;
    QPushButton* DetailButton;
    QPushButton* SelectButton;
    QPushButton* CancelButton;

    void SelectArea(QTreeWidgetItem* Item);
    void ExpandArea(QTreeWidgetItem* Item);
    void SelectClick();
    void DetailClick();

private:
    void AddAreaNode(QTreeWidgetItem* Parent, TAreaOfUse* Area);
    void FillList();
    void UpdateButtons();

    TAreaOfUse* FArea = nullptr;
};

// The name selected last in the catalogue browser (mirrored in the setting LastCS).
std::string& LastCoordSys();

// The catalogue browser for the project's "New project" dialog: a system of the chosen entry
// for Project, or null when the user cancels or the entry's method has no class (which is
// then shown). Nothing changes on Cancel. Place, when given, positions the browser before it
// shows (its size is final then).
TProjectionPtr<TCustomProjection> ChooseCoordSystem(TProject* Project, QWidget* Parent = nullptr,
                                                    const std::function<void(QWidget*)>& Place = {});

// A system of the entry's method for Project, copied from the entry; raises
// "Projection method "..." not found" for a method without a class.
TProjectionPtr<TCustomProjection> MakeSystemFromEntry(TProject* Project, const TCoordSystem& Entry);

class TCoordinateSystemForm : public QDialog {
public:
    explicit TCoordinateSystemForm(QWidget* parent = nullptr);
    ~TCoordinateSystemForm() override;

    // The project's main system (and the project it belongs to), its companion, or a
    // catalogue entry shown read-only.
    void SetProjection(TCustomProjection* Value);
    void SetProjection2(TCustomProjection* Value);
    void SetCoordSystem(const TCoordSystem* Value);
    TCustomProjection* Projection() const { return FProjection; }
    TCustomProjection* Projection2() const { return FProjection2; }

    // One section of label pairs: the values in order of the captions.
    struct TSection {
        std::vector<QLabel*> Values;
    };
    TSection Main, Companion;
    QGroupBox* CompanionBox;
    QPushButton* SelectButton;
    QPushButton* ConvertButton;
    QPushButton* EditButton;
    QPushButton* Select2Button;
    QPushButton* Edit2Button;
    QCheckBox* UseProjectedCheck;
    QCheckBox* PickMeridianCheck;
    QPushButton* CloseButton;

    // The browser the buttons open; tests put their own choice here.
    std::function<const TCoordSystem*()> ChooseEntry;

    // The actions of the buttons; they raise on errors (the buttons show them).
    void SelectMain(const TCoordSystem& Entry);
    void ConvertMain(const TCoordSystem& Entry);
    void SelectCompanion(const TCoordSystem& Entry);
    void CloseClick();

private:
    void ShowMain();
    void ShowCompanion();
    void Hold(TCustomProjection*& Field, TCustomProjection* Value);
    // The browser's choice through ChooseEntry, then Action; errors are shown.
    void Run(const std::function<void(const TCoordSystem&)>& Action);
    void EditClick(TCustomProjection* System);

    TProject* FProject = nullptr;
    TCustomProjection* FProjection = nullptr;
    TCustomProjection* FProjection2 = nullptr;
};

class TCoordSysPropertiesForm : public QDialog {
public:
    explicit TCoordSysPropertiesForm(QWidget* parent = nullptr);

    // Makes the working copy of Value (of the same method, for its project).
    void SetProjection(TCustomProjection* Value);
    TCustomProjection* Projection() const { return FProjection.get(); }
    // The copy is of the project's projected companion: "Set" makes it the companion again
    // while it stays a centre-longitude projection (else the main system), and "Convert"
    // is not offered.
    void SetEditsCompanion(bool Value);

    QLineEdit* NameEdit;
    QComboBox* MethodList;
    QPushButton* ParametersButton;
    QLineEdit* DatumEdit;
    QPushButton* DatumButton;
    QComboBox* UnitList;
    QLineEdit* Axis1NameEdit;
    QLineEdit* Axis2NameEdit;
    QLineEdit* Axis1AbbrevEdit;
    QLineEdit* Axis2AbbrevEdit;
    QComboBox* Axis1OrientList;
    QComboBox* Axis2OrientList;
    QLineEdit* Axis1DirectionEdit;
    QLineEdit* Axis2DirectionEdit;
    QPushButton* ToWGS84Button;
    QPushButton* SetButton;
    QPushButton* ConvertButton;
    QPushButton* CloseButton;

    void MethodChosen();
    // The datum chosen in the datum list (from "...").
    void DatumChosen(const std::string& Datum);
    // Writes the edits into the working copy; raises on axes that may not be so.
    void ApplyEdits();
    void SetClick();
    void ConvertClick();

private:
    void Load();

    TProjectionPtr<TCustomProjection> FProjection;
    bool FLoading = false;
    bool FEditsCompanion = false;
};

class TProjectionParametersForm : public QDialog {
public:
    explicit TProjectionParametersForm(QWidget* parent = nullptr);

    void SetProjection(TCustomProjection* Value);

    struct TRow {
        std::string Key;
        QCheckBox* Check;
        QLineEdit* Edit;
    };
    std::vector<TRow> Rows;
    QPushButton* OKButton;
    QPushButton* CancelButton;
    bool Changed = false;

    void Typed(size_t Row);
    void OKClick();

private:
    void Refresh(size_t Except);

    TCustomProjection* FProjection = nullptr;
    bool FLoading = false;
};

class TToWGS84TransformationPropertiesForm : public TTransformationEditor {
public:
    explicit TToWGS84TransformationPropertiesForm(QWidget* parent = nullptr);

    // Edits P's to-WGS 84 settings in place.
    void SetProjection(TCustomProjection* Value);

protected:
    bool Editing() const override { return FProjection; }
    std::string MethodName() const override;
    void SetMethodName(const std::string& Value) override;
    const TStrings& Names() const override;
    void SetNames(TStrings& Value) override;
    const TFloatList& Values() const override;
    void SetValues(TFloatList& Value) override;

private:
    TCustomProjection* FProjection = nullptr;
};

}  // namespace tarvik
