/*
 * Registers two hooks, one running a modal form on a project's two projections, the other passing
 * a new system to the project's ChangeProjection. The lambdas capture nothing, so they outlive the
 * installing call.
 */
#include "crs/forms/ProjectCoordSysDialog.h"

#include "crs/CustomProjection.h"
#include "crs/forms/CoordSysForms.h"
#include "platform/rtl/InstalledHooks.h"
#include "project/Project.h"

namespace tarvik {

void InstallProjectCoordSysDialog() {
    NoteInstalled(__func__);
    SetCoordSysDialog([](TProject& Project) {
        TCoordinateSystemForm form;
        form.SetProjection(Project.Projection());
        form.SetProjection2(Project.Projection2());
        form.exec();
    });
    SetChangeProjectionHook([](TProject& Project, TCustomProjection& NewSystem) {
        return Project.ChangeProjection(&NewSystem);
    });
}

}  // namespace tarvik
