#include "f_about.h"
#include "main_form.h"
#include "tarvil_application.h"

int main(int argc, char **argv)
{
    tarvil::TarvilApplication application(argc, argv);
    tarvil::TMainForm mainForm;
    // Owned by the main window; hidden until "О программе..." shows it.
    mainForm.SetAboutBox(new tarvil::TAboutBox(&mainForm));
    mainForm.CentreOnDesktop();
    mainForm.show();
    return application.exec();
}
