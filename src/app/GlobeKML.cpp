/*
 * Turns the visible map area, the map's tags or the selected entities into a KML file and hands it
 * to the desktop to open. Each command first checks that the projection can give latitude and
 * longitude. For the area and the tags, plain functions build the lines and WriteGlobeKML puts
 * them into a new file; the selection goes through ExportKML into a file made the same way. Two
 * counters that last for the run number the documents.
 */
#include "app/GlobeKML.h"

#include "crs/CustomProjection.h"
#include "crs/Projections.h"
#include "documents/StoreSupport.h"
#include "drawing/DrawTarget.h"
#include "drawing/Selections.h"
#include "features/Entities.h"
#include "formats/KML.h"
#include "platform/os/Shell.h"
#include "platform/os/UIServices.h"
#include "platform/rtl/SysUtils.h"
#include "project/Project.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace tarvik {

const char* const GlobeKMLNoLatLonMessage = "Latitude/longitude values cannot be calculated from the current coordinate system";

namespace {

const char* const GlobeKMLHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const char* const GlobeKMLStart = "<kml xmlns=\"http://www.opengis.net/kml/2.2\">";

// Appends a view straight down on X, Y with north up. Its range is the distance between the left
// and right edges of Visible at the height of Y, so a wider map view puts the viewer farther away.
void GlobeLookAt(std::vector<std::string>& Lines, TCustomProjection& Projection, const TDRect& Visible, double X,
                 double Y) {
    double lat = 0, lon = 0;
    Projection.ToWGS84(X, Y, lat, lon);
    Lines.push_back("<LookAt>");
    Lines.push_back("<longitude>" + GlobeKMLNumber(lon) + "</longitude>");
    Lines.push_back("<latitude>" + GlobeKMLNumber(lat) + "</latitude>");
    Lines.push_back("<range>" + GlobeKMLNumber(Projection.GetDistance(Visible.Left, Y, Visible.Right, Y, true)) +
                    "</range>");
    Lines.push_back("<tilt>0</tilt>");
    Lines.push_back("<heading>0</heading>");
    Lines.push_back("</LookAt>");
}

// The second line of a tag's text, or the whole text when it has fewer lines.
std::string GlobeTagName(const std::string& Text) {
    const size_t end = Text.find('\n');
    if (end == std::string::npos) return Text;
    // From "Well 7\r\nDepth 40\r\nDry" this takes "Depth 40\r", and the carriage return is then
    // dropped. Without a second break the rest of the text is taken.
    size_t stop = Text.find('\n', end + 1);
    std::string second = Text.substr(end + 1, stop == std::string::npos ? std::string::npos : stop - end - 1);
    if (!second.empty() && second.back() == '\r') second.pop_back();
    return second;
}

TCustomProjection* GlobeProjection(TDrawTarget& Target) {
    TProject* project = Target.Project();
    TCustomProjection* projection = project ? project->Projection() : nullptr;
    // Casting a null pointer gives null, so a target without a project, a project without a
    // projection and a projection of another kind all end in the same message.
    if (!dynamic_cast<TSpheroidProjection*>(projection)) {
        ShowMessage(GlobeKMLNoLatLonMessage);
        return nullptr;
    }
    return projection;
}

}  // namespace

// A reference, so that the command can advance it. The number goes into the text of the document;
// the file's own name comes from NewGlobeKMLFile.
int32_t& LocationFileCount() {
    static int32_t count = 1;
    return count;
}

int32_t& TagFileCount() {
    static int32_t count = 1;
    return count;
}

std::string GlobeKMLNumber(double Value) {
    char text[64];
    // Fifteen digits drop the rounding noise of doubles: 0.1 + 0.2 is written as 0.3. The longest
    // result is far shorter than the buffer.
    const auto result = std::to_chars(text, text + sizeof text, Value, std::chars_format::general, 15);
    return std::string(text, result.ptr);
}

std::string GlobeKMLEscape(const std::string& Text) {
    std::string out;
    out.reserve(Text.size());
    // The output is not scanned again, so the ampersand of an entity just written stays as it is.
    // Bytes of UTF-8 characters beyond ASCII match no case and pass unchanged.
    for (char c : Text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

std::vector<std::string> GlobeLocationLines(TCustomProjection& Projection, const TDRect& Visible, int32_t Count) {
    std::vector<std::string> lines = {GlobeKMLHeader, GlobeKMLStart, "<Placemark>",
                                      "<name>Locations from Tarvik GIS #" + std::to_string(Count) + "</name>"};
    GlobeLookAt(lines, Projection, Visible, (Visible.Left + Visible.Right) / 2, (Visible.Top + Visible.Bottom) / 2);
    for (const char* line : {"<styleUrl>#khStyle652</styleUrl>", "<Style>", "<IconStyle>", "<Icon>", "</Icon>",
                             "</IconStyle>", "</Style>", "</Placemark>", "</kml>"})
        lines.emplace_back(line);
    return lines;
}

std::vector<std::string> GlobeTagLines(TCustomProjection& Projection, const TDRect& Visible,
                                       const std::vector<TGlobeTag>& Tags, int32_t Count) {
    std::vector<std::string> lines = {GlobeKMLHeader,
                                      GlobeKMLStart,
                                      "<Folder>",
                                      "<name>Tarvik GIS placemarks</name>",
                                      "<open>1</open>",
                                      "<description>Placemarks from Tarvik GIS #" + std::to_string(Count) +
                                          "</description>"};
    for (const TGlobeTag& tag : Tags) {
        lines.emplace_back("<Placemark>");
        lines.push_back("<description>" + GlobeKMLEscape(tag.Text) + "</description>");
        lines.push_back("<name>" + GlobeKMLEscape(GlobeTagName(tag.Text)) + "</name>");
        GlobeLookAt(lines, Projection, Visible, tag.X, tag.Y);
        for (const char* line :
             {"<styleUrl>#khStyle652</styleUrl>", "<Style>", "<IconStyle>", "<Icon>",
              "<href>root://icons/palette-4.png</href>", "<x>128</x>", "<y>128</y>", "<w>32</w>", "<h>32</h>", "</Icon>",
              "</IconStyle>", "</Style>", "<Point>", "<altitudeMode>relativeToGround</altitudeMode>"})
            lines.emplace_back(line);
        double lat = 0, lon = 0;
        Projection.ToWGS84(tag.X, tag.Y, lat, lon);
        // KML wants longitude before latitude, the reverse of the order in ToWGS84; the third
        // value is the height in metres above the ground.
        lines.push_back("<coordinates>" + GlobeKMLNumber(lon) + "," + GlobeKMLNumber(lat) + ",50</coordinates>");
        lines.emplace_back("</Point>");
        lines.emplace_back("</Placemark>");
    }
    lines.emplace_back("</Folder>");
    lines.emplace_back("</kml>");
    return lines;
}

std::string NewGlobeKMLFile() {
    std::string name = TarvikDocsFolder() + "/tarvikXXXXXX.kml";
    // mkstemps replaces the six X in the string itself; 4 is the length of ".kml", which has to
    // stay at the end. It creates a file that did not exist before, so two commands get different
    // files.
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) throw Exception(Format("Cannot create a file in %s: %s", TarvikDocsFolder(), std::strerror(errno)));
    ::close(fd);
    return name;
}

std::string WriteGlobeKML(const std::vector<std::string>& Lines) {
    const std::string name = NewGlobeKMLFile();
    std::string text;
    for (const std::string& line : Lines) text += line + "\r\n";
    WriteWholeFile(name, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return name;
}

void GECurrentLocation(TDrawTarget& Target) {
    TCustomProjection* projection = GlobeProjection(Target);
    if (!projection) return;
    // The counter advances only after the projection check, so a refused command uses up no
    // number.
    const std::string name = WriteGlobeKML(GlobeLocationLines(*projection, Target.VisibleRect(), LocationFileCount()++));
    ShellOpen(name);
}

void GETags(TDrawTarget& Target) {
    TCustomProjection* projection = GlobeProjection(Target);
    if (!projection) return;
    std::vector<TGlobeTag> tags;
    TTags& list = Target.Tags();
    // Copies text and point, so that building the lines needs no drawing objects. Without tags the
    // file is still written, with an empty folder.
    for (int i = 0; i < list.Count(); ++i) {
        const TTag* tag = list.GetItem(i);
        tags.push_back(TGlobeTag{tag->Text(), tag->X(), tag->Y()});
    }
    const std::string name = WriteGlobeKML(GlobeTagLines(*projection, Target.VisibleRect(), tags, TagFileCount()++));
    ShellOpen(name);
}

void GESelection(TDrawTarget& Target) {
    if (!GlobeProjection(Target)) return;
    TEntities& selected = Target.Selections().Entities();
    // Tested before the file is made, so that an empty selection leaves none behind.
    if (selected.Count() == 0) return;
    const std::string name = NewGlobeKMLFile();
    TEntityIterator it(&selected, nullptr);
    // The file already exists here, so an export that reports false has to remove it again.
    if (!ExportKML(name, it, false, false, false, "", "", "", "", 0)) {
        ::unlink(name.c_str());
        return;
    }
    ShellOpen(name);
}

}  // namespace tarvik
