/*
 * Collects the documents a user wants to attach, either from disk, from a file search or from
 * those already stored. The radio buttons decide the storing option, which is mirrored into
 * Logic.StoreOpt and steers what Browse and Search do. The file, search and picker dialogs are
 * reached through static function pointers; their answers go to Logic, and the visible list is
 * then rebuilt from Logic.FilesList. Callers receive a copy of Logic once OK has been accepted.
 */
#include "documents/forms/LinkEmbedDocs.h"

#include "documents/forms/Documents.h"
#include "platform/os/UIServices.h"
#include "projectdb/TarvikSQLite.h"

#include <QCheckBox>
#include <QCursor>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace tarvik {

namespace {

QString LinkQStr(const std::string& Text) { return QString::fromUtf8(Text.data(), qsizetype(Text.size())); }

// Centred on the mouse, inside the screen.
void LinkPlaceAtCursor(QWidget* Form) {
    // The form must have its laid-out size first, since both the centring and the clamping below
    // use its width and height.
    Form->adjustSize();
    const QPoint at = QCursor::pos() - QPoint(Form->width() / 2, Form->height() / 2);
    const QScreen* screen = Form->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect(at, Form->size());
    // With an area from 0 to 1919 and a form 400 wide, a mouse at 1900 asks for 1700 and gets
    // 1519. The inner std::max keeps the upper bound from falling below the lower one, which
    // std::clamp does not allow; a form larger than the screen therefore starts at the left or top
    // edge.
    Form->move(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - Form->width())),
               std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - Form->height())));
}

// A folder choice gives at most one entry, a file choice may give several. Cancelling either
// dialog gives an empty list.
std::vector<std::string> LinkChooseFiles(QWidget* Parent, bool Folder) {
    std::vector<std::string> chosen;
    if (Folder) {
        const QString folder = QFileDialog::getExistingDirectory(Parent, "Browse for folder");
        if (!folder.isEmpty()) chosen.push_back(folder.toStdString());
    } else {
        for (const QString& f : QFileDialog::getOpenFileNames(Parent, "Select documents")) chosen.push_back(f.toStdString());
    }
    return chosen;
}

// The four output arguments are written after acceptance only; on cancel the caller's values stay
// as they were.
bool LinkRunSearch(QWidget* Parent, std::string& Path, std::string& Filter, bool& Recurse, bool& TagSub) {
    TDocSearchForm form(Parent);
    if (form.exec() != QDialog::Accepted) return false;
    Path = form.Logic.Path;
    Filter = form.Logic.Filter;
    Recurse = form.Logic.Recurse;
    TagSub = form.Logic.TagSub;
    return true;
}

// An empty result means either that the picker was cancelled or that it was accepted with no card
// selected; the caller cannot tell them apart.
std::vector<std::pair<std::string, int64_t>> LinkRunPicker(QWidget* Parent, TTarvikSQLite& Connection) {
    TAllDocumentsForm form(Parent, Connection);
    if (form.exec() != QDialog::Accepted) return {};
    return form.Selected();
}

}  // namespace

// These pointers are shared by all instances of the form, so replacing one changes every dialog
// opened afterwards.
std::vector<std::string> (*TLinkEmbedDocsForm::ChooseFiles)(QWidget*, bool) = LinkChooseFiles;
bool (*TLinkEmbedDocsForm::RunSearch)(QWidget*, std::string&, std::string&, bool&, bool&) = LinkRunSearch;
std::vector<std::pair<std::string, int64_t>> (*TLinkEmbedDocsForm::RunPicker)(QWidget*, TTarvikSQLite&) = LinkRunPicker;

TLinkEmbedDocsForm::TLinkEmbedDocsForm(QWidget* Parent, TTarvikSQLite& AConnection)
    : QDialog(Parent), Connection(AConnection) {
    setWindowTitle("Link / embed documents");
    auto* layout = new QVBoxLayout(this);
    const char* const options[] = {"Store document(s) in database", "Link to document location(s)", "Link to folder",
                                   "Link to document already in database"};
    for (int i = 0; i < 4; ++i) {
        FOptions[i] = new QRadioButton(options[i], this);
        layout->addWidget(FOptions[i]);
        // Switching options toggles two buttons, one off and one on. Reacting to the one going on
        // runs OptionChanged once per switch.
        connect(FOptions[i], &QRadioButton::toggled, this, [this](bool on) {
            if (on) OptionChanged();
        });
    }
    FList = new QListWidget(this);
    FList->setObjectName("FilesList");
    layout->addWidget(FList, 1);
    auto* buttons = new QHBoxLayout;
    FBrowse = new QPushButton("Browse...", this);
    FSearchButton = new QPushButton("Search...", this);
    auto* ok = new QPushButton("OK", this);
    auto* cancel = new QPushButton("Cancel", this);
    ok->setDefault(true);
    buttons->addWidget(FBrowse);
    buttons->addWidget(FSearchButton);
    buttons->addStretch(1);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(FBrowse, &QPushButton::clicked, this, [this] { BrowseClick(); });
    connect(FSearchButton, &QPushButton::clicked, this, [this] { SearchClick(); });
    connect(ok, &QPushButton::clicked, this, [this] { OKClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // The clamp keeps the index inside FOptions whatever StoreOpt holds. Checking a button already
    // fires OptionChanged, which touches FBrowse and FSearchButton, so both must have been created
    // before this line.
    FOptions[std::clamp(Logic.StoreOpt, 0, 3)]->setChecked(true);
    OptionChanged();
    LinkPlaceAtCursor(this);
}

// The button's index is the option's value, so the order of the captions in the constructor must
// match the so... constants. With no button checked the answer is 0.
int TLinkEmbedDocsForm::CheckedOption() const {
    for (int i = 0; i < 4; ++i)
        if (FOptions[i]->isChecked()) return i;
    return 0;
}

void TLinkEmbedDocsForm::OptionChanged() {
    Logic.StoreOpt = CheckedOption();
    FBrowse->setEnabled(TLinkEmbedDocsLogic::BrowseEnabled(Logic.StoreOpt));
    FSearchButton->setEnabled(TLinkEmbedDocsLogic::SearchEnabled(Logic.StoreOpt));
}

void TLinkEmbedDocsForm::ShowList() {
    FList->clear();
    for (const std::string& entry : Logic.FilesList) FList->addItem(LinkQStr(entry));
}

// The chooser asks for a folder when the option links to one, otherwise for files. Its answer goes
// to Logic even when it is empty, and Logic decides what that does to the list.
void TLinkEmbedDocsForm::BrowseClick() {
    Logic.Browsed(ChooseFiles(this, Logic.StoreOpt == soLinkToFolder));
    ShowList();
}

// The button has two meanings: for documents already stored it opens the picker on the connection,
// for the other options it opens the file search.
void TLinkEmbedDocsForm::SearchClick() {
    try {
        if (Logic.StoreOpt == soLinkToStored) {
            Logic.Picked(RunPicker(this, Connection));
        } else {
            std::string path, filter;
            bool recurse = true, tagSub = true;
            // A cancelled search leaves both Logic and the shown list untouched.
            if (!RunSearch(this, path, filter, recurse, tagSub)) return;
            Logic.Searched(path, filter, recurse, tagSub);
        }
    } catch (const Exception& e) {
        // The error is shown here because an exception must not travel out of a Qt slot into the
        // event loop. ShowList still runs afterwards, so the list matches whatever Logic holds
        // after the failure.
        UIServices().ShowException(e.Message());
    }
    ShowList();
}

// When Logic refuses the choices the dialog stays open, so the user can correct them.
void TLinkEmbedDocsForm::OKClick() {
    if (Logic.Accept(CheckedOption())) accept();
}

TDocSearchForm::TDocSearchForm(QWidget* Parent) : QDialog(Parent) {
    setWindowTitle("Document search");
    auto* grid = new QGridLayout(this);
    PathEdit = new QLineEdit(LinkQStr(Logic.Path), this);
    auto* browse = new QPushButton("...", this);
    FilterEdit = new QLineEdit(LinkQStr(Logic.Filter), this);
    RecurseBox = new QCheckBox("Search subfolders", this);
    RecurseBox->setChecked(Logic.Recurse);
    TagSubBox = new QCheckBox("Tag with subfolders", this);
    TagSubBox->setChecked(Logic.TagSub);
    auto* search = new QPushButton("Search", this);
    auto* cancel = new QPushButton("Cancel", this);
    search->setDefault(true);
    grid->addWidget(new QLabel("Location:", this), 0, 0);
    grid->addWidget(PathEdit, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(new QLabel("Files:", this), 1, 0);
    grid->addWidget(FilterEdit, 1, 1, 1, 2);
    grid->addWidget(RecurseBox, 2, 1, 1, 2);
    grid->addWidget(TagSubBox, 3, 1, 1, 2);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(search);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 4, 0, 1, 3);
    connect(browse, &QPushButton::clicked, this, [this] {
        // The folder dialog starts at the path typed so far, and cancelling it keeps that text.
        const QString folder = QFileDialog::getExistingDirectory(this, "Document search", PathEdit->text());
        if (!folder.isEmpty()) PathEdit->setText(folder);
    });
    connect(search, &QPushButton::clicked, this, [this] { SearchClick(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    LinkPlaceAtCursor(this);
}

// The widgets' values must be in Logic before Logic.Accept runs, because LinkRunSearch reads its
// results from Logic and not from the edits.
void TDocSearchForm::SearchClick() {
    Logic.Path = PathEdit->text().toStdString();
    Logic.Filter = FilterEdit->text().toStdString();
    Logic.Recurse = RecurseBox->isChecked();
    Logic.TagSub = TagSubBox->isChecked();
    Logic.Accept();
    accept();
}

TAllDocumentsForm::TAllDocumentsForm(QWidget* Parent, TTarvikSQLite& Connection) : QDialog(Parent) {
    setWindowTitle("Documents");
    auto* layout = new QVBoxLayout(this);
    FDocuments = new TDocThumbsForm(this);
    FDocuments->Browser().IsSearchAll = true;
    // The browser keeps the address, so the connection must outlive this form. It has to be set,
    // like IsSearchAll, before Update is called below.
    FDocuments->Browser().Connection = &Connection;
    // Picking a document in the list ends the dialog just as "Select" does.
    FDocuments->OnPick = [this] { accept(); };
    layout->addWidget(FDocuments, 1);
    auto* buttons = new QHBoxLayout;
    auto* select = new QPushButton("Select", this);
    auto* cancel = new QPushButton("Cancel", this);
    select->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(select);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(select, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(600, 500);
    FDocuments->Update();
    LinkPlaceAtCursor(this);
    // LinkPlaceAtCursor calls adjustSize, which drops the size set above, so it is set once more.
    resize(600, 500);
}

// The result follows the order of the cards in ThumbLayout, not the order in which they were
// clicked.
std::vector<std::pair<std::string, int64_t>> TAllDocumentsForm::Selected() const {
    std::vector<std::pair<std::string, int64_t>> picked;
    for (const browser::TDocLayout& e : FDocuments->Browser().ThumbLayout)
        if (e.Selected) picked.emplace_back(e.DocInfo, e.DocumentId);
    return picked;
}

bool RunLinkEmbedDocsDialog(QWidget* Parent, TTarvikSQLite& Connection, TLinkEmbedDocsLogic& Result) {
    TLinkEmbedDocsForm form(Parent, Connection);
    if (form.exec() != QDialog::Accepted) return false;
    // The form is local and dies on return, so its choices are copied out. After a cancel Result
    // is left alone.
    Result = form.Logic;
    return true;
}

}  // namespace tarvik
