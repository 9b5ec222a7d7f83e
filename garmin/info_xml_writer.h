// The Info.xml of a .gmap bundle (a map set installed for BaseCamp on macOS
// or Windows): its family ID and products, and the edits that give a copy
// another family ID (and product ID).
#ifndef VELKIN_GARMIN_INFO_XML_WRITER_H_
#define VELKIN_GARMIN_INFO_XML_WRITER_H_

#include <cstdint>
#include <string>
#include <vector>

#include "garmin/family_change.h"
#include "garmin/reading.h"
#include "garmin/source.h"

namespace velkin {

// Far above what a map set's Info.xml holds (a few hundred bytes a product).
constexpr std::uint64_t kMaxInfoXmlBytes = std::uint64_t{1} << 20;

struct InfoXmlProduct {
  std::uint16_t id = 0;
  std::string directory;  // the folder of its files, as written; empty when it names none
  bool operator==(const InfoXmlProduct& o) const { return id == o.id && directory == o.directory; }
};

struct InfoXmlFacts {
  std::uint16_t family = 0;
  std::vector<InfoXmlProduct> products;  // in file order
};

// Reads, from the whole file (at most kMaxInfoXmlBytes), the <ID> of the
// root <MapProduct> and the <ID> and <Directory> of each <SubProduct> in
// it. Refused: what it cannot follow as XML (a DOCTYPE that declares
// entities, markup that does not close), a root of another name, not
// exactly one family <ID>, a <SubProduct> without exactly one <ID>, an
// <ID> that is not a decimal number from 0 to 65535 (whitespace around it
// aside).
Reading<InfoXmlFacts> ReadInfoXml(Source& source);

// The edits of a copy: the family's <ID>; when a new product ID is asked
// for, the <ID> of each <SubProduct> of the product, and its <Directory>
// when that is "Product<PID>" (mkgmap's name; another is left as it is:
// the folder is not named after the PID). Only the digits are replaced, so
// the file grows or shrinks when the number of digits changes. The family
// <ID> is the whole bundle's: a bundle of several products gets the new FID
// for all of them. Refused: what ReadInfoXml refuses, another family, no
// <SubProduct> of the product, a new product ID that another <SubProduct>
// has. The changed copy is read back before the edits are given.
Reading<TextEdits> InfoXmlEdits(Source& source, const FamilyChange& change);

}  // namespace velkin

#endif  // VELKIN_GARMIN_INFO_XML_WRITER_H_
