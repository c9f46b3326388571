// What the dialogs that tie a feature class to a database table do without their windows:
// choosing or naming a dataset, the synchronisation and the storage settings of a feature
// class (tables, schedule, data format and fields), the merge options, and the list of Oracle
// connections. Load fills the controls' state from the objects, OK writes it back; the windows
// only show the state.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace tarvik {

class TGeoFeature;
class TGeoFeatures;
class TMapDatabase;
class TMapTable;
class TProject;
struct TDbLinkChoices;

// A schedule as the dialogs show it: "at startup", or "every" with a number and its unit.
enum TIntervalUnit : int { iuHours = 0, iuMinutes, iuSeconds };
extern const char* const IntervalUnitNames[3];

struct TIntervalChoice {
    bool AtStartup = true;
    std::string Text = "24";
    int Unit = iuHours;
};
// Hours as shown: in hours from 1 hour on, in minutes from one minute on, else in seconds,
// formatted "0.##". A negative interval (or, with ZeroIsStartup, 0) is "at startup" with 24
// hours.
TIntervalChoice IntervalToChoice(double Hours, bool ZeroIsStartup);
// The hours of a choice; -1 for "at startup". Raises EConvertError for a text that is no number.
double ChoiceToInterval(const TIntervalChoice& Choice);

// Shows the dataset dialog in create mode for Project; the new linked table of the project on
// OK, else null. Installed by the dialog windows; unset, no table is made.
using TConnectDatasetHandler = std::function<TMapTable*(TProject* Project)>;
void SetConnectDatasetHandler(TConnectDatasetHandler Handler);
TMapTable* ConnectDatasetDlg(TProject* Project);

// A new linked table of Project pointed at the database of URI and the table name.
TMapTable* MakeDatasetTable(TProject* Project, const std::string& URI, const std::string& TableName);

class TDatasetConnectLogic {
public:
    TProject* Project = nullptr;
    bool CreateTable = false;
    std::string DatabaseText;
    // The edit (create mode) or the chosen entry of the table list.
    std::string TableText;

    std::string Caption() const { return CreateTable ? "Create dataset" : "Connect to dataset"; }
    // The URIs of the project's connections, then those of the other open projects, each once;
    // the current text is appended when it is not among them.
    std::vector<std::string> DatabaseList() const;
    // The tables of the chosen database; empty when it cannot be listed.
    std::vector<std::string> TableList() const;
    // The database returned by "Connect...".
    void ConnectionChosen(TMapDatabase* Database);
    // The database of the chosen URI (the project's own, else copied from another project).
    TMapDatabase* ChosenDatabase() const;
    // Whether OK may close: in create mode a name is needed, else the table must open (which
    // reports its error itself).
    bool Validate();
    // How an existing table is tried; tests replace it.
    std::function<bool(TMapDatabase* Database, const std::string& Table)> TestTable;
};

// The fields shared by the synchronisation and the storage dialogs.
class TDatabaseLinkLogic {
public:
    virtual ~TDatabaseLinkLogic() = default;
    TGeoFeature* Feature = nullptr;
    bool SyncChecked = false;
    // The detail tables by name, and the selected one (-1: none).
    std::vector<TMapTable*> Tables;
    int TableIndex = -1;
    TIntervalChoice Interval;
    bool Reload = false;
    bool Upload = false;

    std::vector<std::string> TableNames() const;
    TMapTable* SelectedTable() const;
    // "Create table": a new dataset named "Geometry" in the feature class's detail tables,
    // keyed by KeyField, added to the list and selected; false when the dataset dialog was
    // cancelled (nothing changes then).
    bool CreateTable();
    std::function<TMapTable*(TProject* Project)> ConnectDataset = ConnectDatasetDlg;

protected:
    virtual std::string KeyField() const = 0;
    void ListTables(TMapTable* Selected);
};

class TDatabaseSyncLogic : public TDatabaseLinkLogic {
public:
    bool Poll = true;
    void SetFeature(TGeoFeature& AFeature);
    // The "now" boxes exclude each other: 0 reload, 1 upload, 2 poll.
    void TickNow(int Box, bool Ticked);
    void Apply();
    TDbLinkChoices Choices() const;

protected:
    std::string KeyField() const override { return "Key"; }
};

class TDatabaseStorageLogic : public TDatabaseLinkLogic {
public:
    // 0 WKB, 1 Shape, 2 Geometry; -1 when the stored format is none of them.
    int DataFormat = -1;
    bool UploadEnabled = false;
    bool KeepCopy = true;
    std::string GeometryField, AngleField, TextField;
    // The columns of the selected table, with the stored names that are not among them.
    std::vector<std::string> FieldList;

    void SetFeature(TGeoFeature& AFeature);
    // "Fetch all features now" (0) and the upload box (1) exclude each other.
    void TickNow(int Box, bool Ticked);
    // Choosing a table lists its columns for the three fields, keeping their texts.
    void ChooseTable(int Index);
    void Apply();
    TDbLinkChoices Choices() const;
    // The columns of a table; tests replace it.
    std::function<std::vector<std::string>(TMapTable* Table)> TableColumns;

protected:
    std::string KeyField() const override { return "Id"; }
};

// The options of "Merge features"; the caller adds the match columns and reads them after OK.
struct TMergeFeaturesChoices {
    std::vector<std::string> MatchFields{"FeatureId", "Key1"};
    int MatchIndex = 0;
    bool AddNew = true;
    bool DeleteUnmatched = false;
    bool OriginalId = false;
    bool MergeAttributes = true;
    bool AddAttributeCols = true;
};

class TOraSpatialConnectionLogic {
public:
    TGeoFeatures* FeatureGroup = nullptr;
    std::vector<std::string> Connections;
    int ConnectionIndex = -1;
    // The spatial tables found and whether each is ticked.
    std::vector<std::pair<std::string, bool>> Layers;

    // Lists the Oracle connections of the group's project, keeping the current one.
    void SetFeatureGroup(TGeoFeatures* Group);
    void ConnectionChosen(TMapDatabase* Database);
    void SelectAll(bool Ticked);
    // Looks for the spatial tables of the chosen connection; the reason when there is no
    // Oracle client (nothing is listed then), else empty.
    std::string Discover();
    // "Import": the reason nothing was imported (no client), else empty.
    std::string Import();
};

}  // namespace tarvik
