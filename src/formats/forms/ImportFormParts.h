// What the shapefile and CSV windows share: check lists with "all" and "none" links, the grid
// that shows rows of a file or query, and the "Actions" page over the import's actions logic.
#pragma once

#include "formats/ImportDialogs.h"
#include "platform/gui/QtServices.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QRadioButton;
class QTableWidget;

namespace tarvik {

class TDataCursor;
class TDbfCursor;
class TSQLConnection;

// The database windows' content viewers and shapefile search, which the program installs;
// without them the import windows show rows in a plain grid and ask the search in a small
// window of their own.
struct TContentViewerHooks {
    // A viewer docked in Parent; Load shows at most Limit rows of Cursor (none empties it).
    std::function<QWidget*(QWidget* Parent)> NewCursorViewer;
    std::function<void(QWidget* Viewer, TDataCursor* Cursor, int Limit)> LoadCursor;
    // A viewer of a whole .dbf docked in Parent; it reads Dbf until loaded with another.
    std::function<QWidget*(QWidget* Parent)> NewDbfViewer;
    std::function<void(QWidget* Viewer, TDbfCursor* Dbf)> LoadDbf;
    // The whole .dbf in a window of its own.
    std::function<void(TDbfCursor* Dbf)> ViewDbf;
    // A statement's rows in the SQL preview window titled Caption.
    std::function<void(const std::string& Caption, TSQLConnection* Connection, const std::string& Sql)> ShowSQL;
    // "Shapefile search": false on Cancel.
    std::function<bool(QWidget* Parent, std::string& Root, std::string& Pattern, bool& Always)> ShapefileSearch;
};
void SetContentViewerHooks(TContentViewerHooks Hooks);
const TContentViewerHooks& ContentViewerHooks();

// A check list and its "all" and "none" links.
QWidget* CheckListWithLinks(QListWidget*& List, QWidget* Parent, const QString& Caption, bool Columns3);
void ShowCheckItems(QListWidget* List, const std::vector<TCheckItem>& Items);
void ReadCheckItems(QListWidget* List, std::vector<TCheckItem>& Items);
// Fills an editable or plain drop-down list and selects Choice (nothing when absent).
void ShowChoices(QComboBox* Combo, const std::vector<std::string>& Items, const std::string& Choice);

// Up to Limit rows of Cursor (from its start) into Grid; the row label reads their count.
void LoadGridRows(QTableWidget* Grid, QLabel* RowLabel, TDataCursor* Cursor, int Limit);
void LoadGridTexts(QTableWidget* Grid, QLabel* RowLabel, const std::vector<std::string>& Columns,
                   const std::vector<std::vector<std::string>>& Rows);
// The rows of a statement on the class's project database, in a modal window titled Title (the
// installed SQL preview when there is one).
void ShowQueryRows(QWidget* Parent, TGeoFeature& Feature, const std::string& Sql, const std::string& Title);

// The schedule window on Event, placed below Button (the import windows) or with its bottom
// left corner at Button's top left (the export windows), kept on the screen.
void EditScheduleBelow(QWidget* Button, TScheduledEvent& Event);
void EditScheduleAbove(QWidget* Button, TScheduledEvent& Event);
// The schedule window of an import window, below Button, on the schedule the import window
// holds until its import is confirmed (TImportActionsModel::Schedule): OK chooses it there.
void EditImportSchedule(QWidget* Button, TImportActionsModel& Model);

// The "Actions" page.
class TImportActionsPage : public QWidget {
public:
    TImportActionsPage(TImportActionsModel& Model, QWidget* Parent);
    void ShowModel();
    void ReadModel();

    QCheckBox *EmptyCheck, *MatchCheck, *InsertCheck, *DeleteCheck;
    QComboBox *MatchCombo, *SourceCombo, *FeatureIdCombo, *KeyCombo;
    QLabel* AddColumnsLabel;
    QListWidget* AddColumnsList;

private:
    TImportActionsModel& FModel;
};

// The orientation controls of both windows: columns, units, axis and reference.
class TOrientationControls : public QWidget {
public:
    TOrientationControls(TImportActionsModel& Model, QWidget* Parent);
    void ShowModel();
    void ReadModel();

    QComboBox *LabelCombo, *OrientationCombo, *UnitsCombo;
    QRadioButton *EastWest, *NorthSouth, *Spherical, *Cartesian;

private:
    TImportActionsModel& FModel;
};

}  // namespace tarvik
