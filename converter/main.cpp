// The envelope converter program: one window over the banks folder.

#include "converter/ConverterPresenter.h"
#include "converter/ConverterWindow.h"
#include "converter/GzipRunner.h"

#include <FL/Fl.H>

#include <cstdlib>

int main(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    mrvconv::ConverterPresenter::Setup setup;
    setup.ownFolder = mrvconv::GzipRunner::ownFolder();
    // getenv returns null when PATH is unset; searchPath then keeps its initial value.
    if (const char* path = std::getenv("PATH"))
        setup.searchPath = path;
    // Either argument is null when its variable is unset.
    setup.banksFolder =
        mrvconv::ConverterPresenter::defaultBanksFolder(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
    mrvconv::ConverterWindow window(std::move(setup));
    window.show();
    // Runs until no window is shown; `window` lives on main's stack, so it outlasts the loop.
    return Fl::run();
}
