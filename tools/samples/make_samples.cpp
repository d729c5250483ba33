// Makes the sample data that lusearch demo embeds: a plate with holes (STEP)
// and a catalogue archive holding one STEP part. Run it to refresh
// tools/lusearch/samples/ after changing the parts:
//   build/tests/bin/luu_make_samples tools/lusearch/samples
#include <zip.h>

#include <cstdio>
#include <string>

#include "TestParts.h"
#include "TestSupport.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: luu_make_samples DIRECTORY\n");
    return 2;
  }
  std::string directory = argv[1];
  luutest::SilenceOpenCascade();
  luutest::PlateWithHoles plate = luutest::MakePlateWithHoles();
  if (!luutest::WriteStep(plate.shape, directory + "/plate-with-holes.stp")) return 1;

  // The catalogue part: a small block, as the catalogue would deliver it, zipped.
  luutest::TempDir scratch;
  std::string part = scratch / "bracket.stp";
  if (!luutest::WriteStep(luutest::MakeBox(40, 20, 8), part)) return 1;
  std::string archive = directory + "/catalogue-part.zip";
  std::remove(archive.c_str());
  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!zip) return 1;
  zip_source_t* source = zip_source_file(zip, part.c_str(), 0, -1);
  if (!source || zip_file_add(zip, "bracket.stp", source, ZIP_FL_ENC_UTF_8) < 0) {
    zip_source_free(source);
    zip_discard(zip);
    return 1;
  }
  if (zip_close(zip) != 0) {
    zip_discard(zip);
    return 1;
  }
  std::printf("wrote %s/plate-with-holes.stp and %s\n", directory.c_str(), archive.c_str());
  return 0;
}
