// vistrel: renders the pages of PDF files into image files. The entry takes the arguments as
// UTF-8, finds its own folder and runs the driver with the console as its message callback. An
// interrupt, a quit, a termination request, a hang-up, a closed pipe, the CPU time limit or
// another signal from outside that ends it leaves no hidden file of a page or a multi-page TIFF
// being written, and all it printed written out.
#include <csignal>
#include <cstdio>

#include "Console.h"
#include "Driver.h"
#include "PDF/Quintrel.h"
#include "Platform/FileSystem.h"
#include "Platform/PendingFile.h"
#include "VistrelOptions.h"

int main(int argc, char** argv)
{
    // Run from cron, a daemon or a script with a standard stream closed, the first files opened
    // would take its descriptor, and the messages would be written into an input or an image.
    // Such a stream is opened on /dev/null first: what would be printed there is lost (it does
    // not fail the run, as nobody was to read it), and the images are as with it open.
    mvn::Platform::OpenClosedStandardStreams();
    // Standard output is written out line by line, into a file or a pipe too: a signal ends the
    // process at once (its handler may not use the streams), and a log keeps what was done up
    // to then. Standard error keeps nothing back anyway.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    mvn::Platform::RemovePendingFilesOnSignals();
    // A file that would grow past the process's file size limit (ulimit -f) fails to be written,
    // "File too large", as on a full disk: the file is reported and the next input tried, where
    // the signal's default action would end the run at once.
    std::signal(SIGXFSZ, SIG_IGN);
    boost::filesystem::path exe_folder;
    if (!vistrel::GetExecutableFolder(exe_folder)) return vistrel::e_exit_failed;
    int code = vistrel::e_exit_ok;
    {
        vistrel::VistrelOptions opt;
        opt.m_callback = &vistrel::ConsoleMessage;
        code = vistrel::RunVistrel(opt, exe_folder, argc, argv);
    }
    mvn::Quintrel::Terminate();
    return code;
}
