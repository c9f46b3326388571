// The dialog that collects documents to add to features or components and how to add them
// ("Link / embed documents"), its file search ("Document search") and the picker of stored
// documents. The choices live in TLinkEmbedDocsLogic; the database windows open the dialog
// through RunLinkEmbedDocsDialog.
#pragma once

#include "documents/LinkEmbedChoices.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace tarvik {

class TDocThumbsForm;
class TTarvikSQLite;

class TLinkEmbedDocsForm : public QDialog {
public:
    TLinkEmbedDocsForm(QWidget* Parent, TTarvikSQLite& Connection);

    TLinkEmbedDocsLogic Logic;
    TTarvikSQLite& Connection;
    int CheckedOption() const;
    void OptionChanged();
    void BrowseClick();
    void SearchClick();
    void OKClick();
    void ShowList();

    QRadioButton* Option(int Index) const { return FOptions[Index]; }
    QListWidget* FilesList() const { return FList; }
    QPushButton* BrowseButton() const { return FBrowse; }
    QPushButton* SearchButton() const { return FSearchButton; }

    // Stand-ins for the file, folder, search and picker dialogs (checks replace them).
    static std::vector<std::string> (*ChooseFiles)(QWidget* Parent, bool Folder);
    static bool (*RunSearch)(QWidget* Parent, std::string& Path, std::string& Filter, bool& Recurse, bool& TagSub);
    static std::vector<std::pair<std::string, int64_t>> (*RunPicker)(QWidget* Parent, TTarvikSQLite& Connection);

private:
    QRadioButton* FOptions[4];
    QListWidget* FList;
    QPushButton *FBrowse, *FSearchButton;
};

class TDocSearchForm : public QDialog {
public:
    explicit TDocSearchForm(QWidget* Parent);
    TDocSearchLogic Logic;
    QLineEdit *PathEdit, *FilterEdit;
    QCheckBox *RecurseBox, *TagSubBox;
    void SearchClick();
};

// The picker of stored documents: the document list of the whole database with "Select" and
// "Cancel". The first card line and id of each selected card, empty when cancelled.
class TAllDocumentsForm : public QDialog {
public:
    TAllDocumentsForm(QWidget* Parent, TTarvikSQLite& Connection);
    TDocThumbsForm* Documents() const { return FDocuments; }
    std::vector<std::pair<std::string, int64_t>> Selected() const;

private:
    TDocThumbsForm* FDocuments;
};

// Shows the link/embed dialog for the connection; true after OK, with the choices in Result.
bool RunLinkEmbedDocsDialog(QWidget* Parent, TTarvikSQLite& Connection, TLinkEmbedDocsLogic& Result);

}  // namespace tarvik
