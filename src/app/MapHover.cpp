// The hover: half a second after the mouse came to rest over the map in a tagging mode, the
// entity under it gets a tag, and along a trajectory the panorama viewer turns to look at the
// mouse from the nearest point of the trajectory. Moving the mouse more than 3 pixels drops the
// tag and starts the wait again.
#include "app/MapPanel.h"

#include "app/MapPreview.h"
#include "crs/CustomProjection.h"
#include "data/SQLConnection.h"
#include "projectdb/TarvikSQLite.h"
#include "platform/os/MessagePump.h"
#include "data/SQLCursor.h"
#include "documents/forms/PanoView.h"
#include "drawing/DrawTarget.h"
#include "drawing/MapView.h"
#include "drawing/Selections.h"
#include "features/CustomFeatures.h"
#include "features/Entity.h"
#include "project/MapDatabases.h"
#include "project/Project.h"
#include "symbology/Display.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QImage>

#include <memory>

namespace tarvik {

// The tag is freed only while the target's list still holds it; one that has already left the list
// is merely forgotten. The reference is reset either way, so a second call does nothing.
void TMapPanel::RemoveHoverTag() {
    TTag* tag = FHoverTag.Get();
    if (!tag) return;
    if (FStdDrawTarget->Tags().TMapObjects::IndexOf(tag) >= 0) {
        tag->Free();
        FTagsStale = true;
        if (FPaintBox) FPaintBox->update();
    }
    FHoverTag.Reset();
}

// Any tag from the previous rest goes at once, before the new wait begins. The timer is created at
// the first call and reused afterwards.
void TMapPanel::StartHoverTimer() {
    RemoveHoverTag();
    if (!FHoverTimer) {
        FHoverTimer = MessagePump().CreateTimer();
        FHoverTimer->SetEnabled(false);
        FHoverTimer->SetInterval(500);
        FHoverTimer->OnTimer = MakeMethod(this, &TMapPanel::HoverTimerTick);
    }
    // Restarted: the wait counts from this move.
    FHoverTimer->SetEnabled(false);
    FHoverTimer->SetEnabled(true);
}

void TMapPanel::StopHoverTimer() {
    if (FHoverTimer) FHoverTimer->SetEnabled(false);
}

void TMapPanel::StopMouseTimer() {
    if (FMouseTimer) FMouseTimer->SetEnabled(false);
}

void TMapPanel::StartPromptTimer() {
    if (!FPromptTimer) {
        FPromptTimer = MessagePump().CreateTimer();
        FPromptTimer->SetInterval(100);
        FPromptTimer->OnTimer = MakeMethod(this, &TMapPanel::PromptTimerTick);
    }
    // Enabled without being switched off first, unlike the hover and right-button timers, which do
    // so to restart their count.
    FPromptTimer->SetEnabled(true);
}

void TMapPanel::StopPromptTimer() {
    if (FPromptTimer) FPromptTimer->SetEnabled(false);
}

void TMapPanel::StartRightButtonTimer() {
    if (!FRightButtonTimer) {
        FRightButtonTimer = MessagePump().CreateTimer();
        FRightButtonTimer->SetInterval(250);
        FRightButtonTimer->OnTimer = MakeMethod(this, &TMapPanel::RightButtonTimerTick);
    }
    // Counted from this press.
    FRightButtonTimer->SetEnabled(false);
    FRightButtonTimer->SetEnabled(true);
}

void TMapPanel::StopRightButtonTimer() {
    if (FRightButtonTimer) FRightButtonTimer->SetEnabled(false);
}

void TMapPanel::HoverTimerTick(TObject*) {
    // Makes the timer fire once per rest of the mouse; StartHoverTimer has to arm it again.
    StopHoverTimer();
    TDrawTarget& t = *FStdDrawTarget;
    TMapView* view = ActiveView();
    if (!FProject || !view || t.PiWidth() <= 0 || t.Drawing()) return;
    int x = 0, y = 0;
    // A probe, when set, supplies the position in place of the real cursor, and its false result
    // ends the tick.
    if (HoverProbe) {
        if (!HoverProbe(x, y)) return;
    } else {
        // Another widget lying over the map under the cursor, such as a dialog, stops the hover
        // here.
        if (QApplication::widgetAt(QCursor::pos()) != FPaintBox) return;
        const QPoint at = FPaintBox->mapFromGlobal(QCursor::pos());
        x = at.x();
        y = at.y();
    }
    // The position is relative to the paint box, while the target counts from the standard map's
    // corner: x 120 with Left 20 is pixel 100.
    const TDPoint P = t.PixToMap(TPoint{x - FStdMapRect.Left, y - FStdMapRect.Top});
    auto found = std::make_unique<TSelections>(FProject);
    view->GetEntitiesAt(&t, P, 0, false, false, *found, false);
    TSelection* last = found->Last();
    TEntity* entity = last ? last->Entity() : nullptr;
    TDisplay* display = last ? last->Display() : nullptr;
    // An entity that already has a tag gets no second one. That includes the current hover tag,
    // which then stays in place instead of being removed and added again.
    if (entity && display && !t.Tags().FindEntity(entity)) {
        RemoveHoverTag();
        TTag* tag = t.Tags().AddTag(display->GetTag(entity), P.X, P.Y);
        FHoverTag = TMapRef<TTag>(tag);
        FTagsStale = true;
        FPaintBox->update();
    }
    // Called whether or not an entity was found, so listeners also hear of rests over empty map.
    if (OnHover) OnHover(this, P.X, P.Y);

    TDisplay* trajectories = view->Displays() ? view->Displays()->GetByName("Trajectories") : nullptr;
    if (!trajectories || !PanoViewForm || !PanoViewForm->TrackMouse) return;
    // The trajectories are drawn in the project's system.
    TCustomProjection* projection = FProject->Projection();
    // Converts the search distance below into project units: a factor of 0.5 makes the buffer 200.
    // A missing projection or a factor not above 0 counts as 1, which also avoids dividing by 0.
    const double unit = projection && projection->YUnitFactor() > 0 ? projection->YUnitFactor() : 1;
    TDPoint snapped = P;
    int64_t entityId = 0;
    bool found2 = false;
    for (TCustomFeature* feature : trajectories->AllFeatures()) {
        TDPoint q = P;
        double buffer = 100 / unit;
        int32_t featureId = 0;
        int64_t id = 0;
        if (feature && feature->GetSnapPoint(q, buffer, TNearTests{TNearTest::ntPoints, TNearTest::ntLines}, nullptr, -1,
                                             &featureId, &id)) {
            snapped = q;
            entityId = id;
            found2 = true;
        }
    }
    // An id of 0 counts as no feature, even when a snap point was found, since the photograph is
    // looked up by this id.
    if (found2 && entityId != 0) ShowPanorama(trajectories, snapped, P, entityId);
}

// Shows the photograph linked to FeatureId, looking from P0 towards P1. True means that the viewer
// got a new image; a missing link, an unreadable JPEG or a picture without panorama proportions
// gives false.
bool TMapPanel::ShowPanorama(TDisplay* Display, const TDPoint& P0, const TDPoint& P1, int64_t FeatureId) {
    if (!Display || !Display->Feature() || !FProject || !PanoViewForm) return false;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Qt stacks override cursors, so each one set must be restored once. The destructor does that
    // on every way out below, exceptions included.
    struct TRestoreCursor {
        ~TRestoreCursor() { QApplication::restoreOverrideCursor(); }
    } restore;
    // Runs from the hover timer: a database without photographs shows nothing rather than an
    // error at every rest of the mouse.
    try {
        TMapDatabase* projectDb = FProject->ProjectDB();
        if (!projectDb) return false;
        // The connection is opened on demand, at the first hover that needs it.
        if (!projectDb->SQLConnection()) projectDb->Connect();
        auto* db = dynamic_cast<TTarvikSQLite*>(projectDb->SQLConnection());
        if (!db) return false;
        // Must come before the query, which reads the jpg.photographs table.
        db->AttachJPG();
        auto photo = db->GetCursor(
            "SELECT Photograph FROM photographs_link INNER JOIN jpg.photographs ON "
            "photographs_link.PhotoId=jpg.photographs.PhotoId WHERE photographs_link.FeatureId=? LIMIT 1",
            {FeatureId});
        if (!photo->Fetch() || photo->IsNull(0)) return false;
        int32_t size = 0;
        const void* bytes = photo->GetBytes(0, size);
        if (!bytes || size <= 0) return false;
        QImage image;
        if (!image.loadFromData(static_cast<const uchar*>(bytes), size, "JPEG")) return false;
        if (!IsPanoramaPhoto(image.width(), image.height())) return false;
        // A trajectory recorded without attitudes is looked along north.
        double heading = 0;
        // A failure here costs only the heading. Without its own handler, the exception would
        // reach the outer one and the panorama, already loaded, would not be shown.
        try {
            auto attitude = db->GetCursor("SELECT AttitudeZ FROM features WHERE FeatureId=?", {FeatureId});
            if (attitude->Fetch() && !attitude->IsNull(0)) heading = attitude->GetFloat(0);
        } catch (const std::exception&) {
            heading = 0;
        }
        // The viewer is touched only after every check has passed, so a failed lookup leaves its
        // previous panorama in place.
        PanoViewForm->Pano = image;
        PanoViewForm->Reload(90, 0, PanoramaHeading(P0, P1, heading));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace tarvik
