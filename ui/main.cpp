// The program's entry: the one application object and the start-up routine.
#include "OrtavelApp.h"

COrtavelApp theApp;

int main(int argc, char** argv)
{
    return AfxWinMain(argc, argv);
}
