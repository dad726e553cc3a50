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
    // QApplication has taken its own options, such as -style, out of the arguments.
    mainForm.LoadFileOfArguments(QCoreApplication::arguments());
    return application.exec();
}
