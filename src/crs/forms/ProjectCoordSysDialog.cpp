#include "crs/forms/ProjectCoordSysDialog.h"

#include "crs/CustomProjection.h"
#include "crs/forms/CoordSysForms.h"
#include "project/Project.h"

namespace tarvik {

void InstallProjectCoordSysDialog() {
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
