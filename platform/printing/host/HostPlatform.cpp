// The shared library of the print dialog's layers holds the layers' own objects; this is its one source.
namespace printing {

// Names the library's build, for a look with nm.
extern const char g_hostPlatform[] = "suite_host_platform";

}  // namespace printing
