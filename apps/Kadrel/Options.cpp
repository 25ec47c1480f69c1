/*
 * Declares the command line and reads it with Boost.Program_options. The constructor ties many
 * options straight to fields of VistrelOptions, Parse turns the arguments into a value map and
 * then writes those fields, and Listing prints the same declarations as help text. Options without
 * a bound field stay in the map, where the driver looks them up by long name. Parse must therefore
 * run before either the bound fields or the map are read, while Listing needs only the
 * declarations.
 */
#include "Options.h"

#include <boost/program_options/parsers.hpp>
#include <boost/program_options/positional_options.hpp>
#include <boost/program_options/value_semantic.hpp>
#include <sstream>
#include <vector>

namespace vistrel {

namespace po = boost::program_options;

// Printed by the driver for both the help and the version request. It begins and ends with a line
// break, so the usage line that follows in the help starts on a line of its own.
const char* const kVersionBanner =
    "\nMorvane Vistrel V5.80.\nCopyright (c) Morvane. All rights reserved.\n";

// Comes first in the help text, ahead of Listing and the examples. The driver adds one more line
// break after it, which leaves a blank line before the options.
const char* const kUsageLine = "Usage: vistrel [<options>] file...\n";

// Plain text that nothing compares with the declarations below, so a renamed option or short
// letter has to be changed here by hand as well.
const char* const kExamplesText =
    "\nExamples:\n"
    "  vistrel -o test_out/ex1 test/tiger.pdf\n"
    "  vistrel -o test_out/ex2 --hres 100 --vres 100 --rotate 90 test/tiger.pdf\n"
    "  vistrel -o test_out/ex3 -f tif --multipage --gray -p qwerty --rotate 270 --verb 3 "
    "test/secured_sample_document.pdf\n"
    "  vistrel -o test_out/ex4 --dpi 3000 -f jpg -c 216,522,330,600 test/tiger.pdf\n"
    "  vistrel -o test_out/ex5 --dpi 200 -f tif --multipage --pass qwerty --verb 3 test\n"
    "  vistrel -o test_out/ex6 --hres 100 --format jpg --pass qwerty --subfolders --verb 3 "
    "test\n"
    "\n";

// Keeps pointers to fields of opt, so opt must outlive the calls to Parse. Values are checked here
// for their type only: "--dpi abc" is refused while parsing, but no range is enforced. A default
// is written to its field when the option is missing, whereas fields bound without one, such as
// m_digits, m_hres and m_clip, keep what they held. In "output,o" the part before the comma is the
// long name, which is the key in the value map, and the other is the short letter. Values read
// from the map must be asked for with the very type declared here.
CommandLine::CommandLine(VistrelOptions& opt)
{
    // Switches take no value and are tested by presence.
    // clang-format off
    m_options.add_options()
        ("file...", po::value<std::vector<std::string>>(),
         "A list of folders and/or file names to process.\n")
        ("output,o", po::value<std::string>(),
         "The output folder used to store rasterized files. By default, the currently selected "
         "working folder will be used to store converted image files.\n")
        ("prefix", po::value<std::string>(),
         "The prefix for the output image file. The output filename will be constructed by "
         "appending the prefix string, the page number, and the appropriate image extension "
         "(e.g. myprefix1.png, myprefix2.png, etc). The prefix option should be used only for "
         "conversion of individual documents. By default, each input filename will be used as a "
         "prefix.\n")
        ("digits", po::value<int>(&opt.m_digits),
         "The number of digits used in the page counter portion of the output filename. By "
         "default, new digits are added as needed; however this parameter could be used to "
         "format the page counter field to a uniform width (e.g. myfile0001.jpg, myfile0002.jpg, "
         "etc).\n")
        ("subfolders",
         "Process all sub-directory for every directory specified in the argument list. By "
         "default, sub-directories are not processed.\n")
        ("format,f", po::value<std::string>(&opt.m_format)->default_value("png"),
         "Output image format. The following is a list of supported export formats:\n \t png\n "
         "\t png8 (palettized png)\n \t jpg (or jpeg)\n \t tif (or tiff)\n \t tif8 (palettized "
         "tiff)\n \t bmp\n \t raw\nThe default output image format is PNG.\n")
        ("dpi,d", po::value<double>(&opt.m_dpi)->default_value(92),
         "The output resolution, from 1 to 1000, in Dots Per Inch (DPI). The higher the DPI, the "
         "larger the image. Resolutions larger than 1000 DPI can be achieved by rendering image "
         "in tiles or stripes. The default resolution is 92 DPI.\n")
        ("nocms", "Disable color management system. By default, Vistrel uses lcms\n")
        ("icc_rgb", po::value<std::string>(&opt.m_icc_rgb), "Specifies RGB ICC profile.\n")
        ("icc_cmyk", po::value<std::string>(&opt.m_icc_cmyk), "Specifies CMYK ICC profile.\n")
        ("hres", po::value<int>(&opt.m_hres), "The width of the output image, in pixels.\n")
        ("vres", po::value<int>(&opt.m_vres), "The height of the output image, in pixels.\n")
        ("pages,a", po::value<std::string>(&opt.m_pages)->default_value("-"),
         "Specifies the list of pages to convert. By default, all pages are converted.\n")
        ("box,b", po::value<std::string>(&opt.m_box)->default_value("crop"),
         "Specifies the page box/region to rasterize. Possible values are:\n \t media\n \t "
         "crop\n \t trim\n \t bleed\n \t art\nBy default, page crop region will be "
         "rasterized.\n")
        ("clip,c", po::value<std::string>(&opt.m_clip),
         "User definable clip box. By default, the clip region is identical to current page "
         "'box'.\n")
        ("rotate,r", po::value<std::string>(&opt.m_rotate)->default_value("0"),
         "Rotates all pages by a given number of degrees counterclockwise. The allowed values "
         "are 0, 90, 180, and 270. The default value is 0.\n")
        ("gray,g",
         "Render and export the image in grayscale mode. Sets pixel format to 8 bits per pixel "
         "grayscale. By default, the image is rendered and exported in RGB color space.\n")
        ("mono",
         "Export the rendered image as 1 bit per pixel (monochrome) image. If the output format "
         "is TIFF, the image will be compressed using G4 CCITT compression algorithm. By "
         "default, the image is not dithered. To enable dithering use '--dither' option.\n")
        ("cmyk,k",
         "Render and export the image in CMYK mode. To export CMYK, the output image format must "
         "support CMYK pixel format. An example of image format that supports CMYK is TIFF (e.g. "
         "-f tif -k). By default, the image is rendered and exported in RGB color space.\n")
        ("config", po::value<std::string>(&opt.m_config),
         "Load xml file to configure font substitution for missing fonts. By default, tries to "
         "load the file \"config.xml\" in the current working directory.\n")
        ("dither",
         "Enables dithering when the image is exported in palletized or monochrome mode (e.g. "
         "when export format is tif8, png8 or --mono).\n")
        ("gamma", po::value<double>(&opt.m_gamma)->default_value(0),
         "Sets the gamma factor used for anti-aliased rendering. Typical values are in the range "
         "from 0.1 to 3. Gamma correction can be used to improve the quality of anti-aliased "
         "image output and can (to some extent) decrease the appearance common anti-aliasing "
         "artifacts (such as pixel width lines between polygons).\n")
        ("quality,q", po::value<int>(&opt.m_quality)->default_value(80),
         "Compression quality is a number in the range from 1 to 100. Lower numbers usually "
         "result in better compression at the expense of image quality. The default setting is "
         "80.\n")
        ("multipage,m",
         "If the output image format supports multi-page or multi-frame capability, store all "
         "output images in one file instead of separate files. Currently, this option is only "
         "relevant to TIFF output. By default, images will be saved in separate files.\n")
        ("printmode",
         "Renders annotations in the print mode. This option can be used to render 'Print Only' "
         "annotations and to hide 'Screen Only' annotations.\n")
        ("transparent_page",
         "Sets the page color to transparent. By default, Vistrel assumes that the page is drawn "
         "directly on an opaque white surface. Some applications may need to draw the page on a "
         "different backdrop. In this case any pixels that are not covered during rendering "
         "will be transparent.\n")
        ("op", po::value<std::string>(&opt.m_op)->default_value("pdfx"),
         "Specifies if overprint simulation is used. Overprint is a device dependent feature and "
         "the results will vary depending on the output color space and supported colorants "
         "(i.e. CMYK, CMYK+spot, RGB, etc). Possible values are:\n \t off, overprint is turned "
         "off\n \t on, overprint is turned on\n \t pdfx, overprint is turned on only for PDF/X "
         "files\nBy default, pdfx is used.\n")
        ("noannots", "Disables drawing of annotations.\n")
        ("nosmooth", "Disables image smoothing.\n")
        ("noprompt",
         "Disables any user input. By default, the application will ask for a valid password if "
         "the password is incorrect.\n")
        ("pass,p", po::value<std::string>(),
         "The password for secured PDF files. Not required if the input document is not secured "
         "using the 'open' password.\n")
        ("extension", po::value<std::string>()->default_value(".pdf"),
         "The default file extension used to process PDF documents. The default extension is "
         "\".pdf\".\n")
        ("verb", po::value<int>(&opt.m_verbosity)->default_value(1),
         "Set the opt.m_verbosity level to 'arg' (0-2).\n")
        ("version,v", "Print the version information.\n")
        ("help,h", "Print a listing of available options.\n");
    // clang-format on
}

// Throws on an unknown option, a missing or malformed value, or a single-valued option given
// twice; nothing is caught here, so the caller has to handle it. The library's default style also
// accepts a long name cut short while it stays unambiguous: "--pre" can stand for "--prefix", but
// "--pa" fits both "pages" and "pass" and is refused. A new option name can thus make a shortened
// form stop working.
void CommandLine::Parse(int argc, const char* const* argv)
{
    // The parsed result refers back to this description, so it has to stay alive until store has
    // finished.
    po::options_description all;
    // Both groups are accepted here and both are printed by Listing; a group added to only one of
    // the two would make the help and the parser disagree.
    all.add(m_options).add(m_more);
    po::positional_options_description positional;
    // The -1 sets no limit: each argument that is neither an option nor the value of one is added
    // to "file...", in the order typed. "-f tif a.pdf b" gives the format "tif" and the inputs
    // "a.pdf" and "b".
    positional.add("file...", -1);
    // The parser skips argv[0], so the program's name is not taken for an input. store fills the
    // map and adds the defaults of options not given, but writes no bound field yet.
    po::store(po::command_line_parser(argc, argv).options(all).positional(positional).run(),
              m_values);
    // This step copies the values, defaults included, into the fields bound in the constructor.
    // Without it opt would keep its old values even though the map is complete.
    po::notify(m_values);
}

// Built from the declarations alone, so it gives the same text before and after Parse, whatever
// the arguments were.
std::string CommandLine::Listing() const
{
    // The caption is printed as a heading above the options. The description is a temporary one
    // that joins both groups and leaves the members unchanged.
    po::options_description listing("OPTIONS");
    listing.add(m_options).add(m_more);
    std::ostringstream out;
    // The library lays out the columns, wraps the texts and shows a default beside its option, as
    // in "(=92)" for dpi, so a default changed in the constructor shows up here by itself. The
    // numbers written out in the help texts do not follow it.
    out << listing;
    return out.str();
}

}  // namespace vistrel
