// The part that the staged product's main viewer has selected, reached as a search command
// reaches it.
#ifndef LUU_SELECTED_PART_H
#define LUU_SELECTED_PART_H

class VOKDocument;

namespace luutest {

/** The document of the part selected in the main viewer of the staged product, through the
 * occurrence services (the selection, its representation occurrence, the occurrence's document);
 * null when a step fails. The staged product holds it until VOKStandalone::ClearProduct. */
VOKDocument* SelectedDocument();

}  // namespace luutest

#endif
