#pragma once

#include "AppModelFixture.h"

// One model over the recording services of the model tests, for scenes of views that act on the
// model (the account sheets); its state is set by each scene before it builds its view.
class SheetSceneModel : public ModelTest::ModelFixture {
public:
    void TestBody() override {}
    static SheetSceneModel& shared()
    {
        static SheetSceneModel* model = new SheetSceneModel; // lives to the end of the program
        return *model;
    }
};
