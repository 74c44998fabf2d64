// The main application's program block.

#include "app/Screens.h"
#include "foundation/FuncPCTK.h"
#include "foundation/WaitMes.h"
#include "shell/AppError.h"
#include "shell/Main.h"
#include "shell/StartUpFunc.h"
#include "shell/VersionUpWarning.h"
#include "tools/update/CabPlace.h"
#ifdef BOKLA_HAVE_VOICE
#include "platform/voice/EspeakVoice.h"
#endif
#include "platform/xlsreport/Fonts.h"

// The version the update mark compares waiting cabinets with.
BOKLA_VERSION_RESOURCE(BOKLA_VERSION);

int main(int argc, char** argv) {
    // Errors that leave a screen's handlers end in the application's error handler.
    bokla::TBoklaApplication app(argc, argv);
    // The screens name the Windows fonts; the IPA fonts stand in for them.
    bokla::cpInstallFontSubstitutes();

    bokla::cpUseInstallationOdbc();
    // An update cut off half-way is put back before anything of the folder is used.
    bokla::update::cpLogFinishedUpdate(bokla::update::cpFinishInterruptedUpdate(bokla::cfGetAppPath()));
#ifdef BOKLA_HAVE_VOICE
    // Asked for but with nowhere to play: the menu says why nothing is spoken.
    if (!bokla::voice::installEspeakVoiceIfSetUp() && bokla::voice::speechWanted())
        bokla::pblnSpeechWithoutOutput = true;
#endif
    // The second speech object tells every screen that an engine is installed.
    if (bokla::cfVoiceExists()) bokla::cpVoicePause(true);
    bokla::cpSpeakStartUp();

    bokla::cpRegisterAllScreens();
    bokla::TfMain mainForm;
    bokla::TfWaitMes waitMes;
    bokla::fWaitMes = &waitMes;
    mainForm.show();
    const int rc = app.run();
    bokla::fWaitMes = nullptr;
    bokla::pstrBeforeString.clear();
    return rc != 0 ? rc : mainForm.startupExitCode();
}
