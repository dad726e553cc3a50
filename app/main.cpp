#include "main_form.h"
#include "tarvil_application.h"

int main(int argc, char **argv)
{
    tarvil::TarvilApplication application(argc, argv);
    tarvil::TMainForm mainForm;
    mainForm.CentreOnDesktop();
    mainForm.show();
    return application.exec();
}
