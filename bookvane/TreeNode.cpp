// Catalog tree nodes.
#include "TreeNode.h"

#include "core/bundle.h"

namespace bookvane {

namespace {
// Builds the catalog tree recursively from nested dictionaries, each node owning its children.
// Missing or non-text values become empty strings.
std::string text(const core::Dict& d, const char* key) {
  const core::Value* v = d.find(key);
  return v && v->isString() ? v->stringValue() : std::string();
}
}  // namespace

std::unique_ptr<TreeNode> TreeNode::treeNodeWithDictinary(const core::Dict& d) {
  auto node = std::make_unique<TreeNode>();
  node->setNodeLable(core::localized(text(d, "Lable"), "TreeNode"));
  const core::Value* mask = d.find("Mask");
  // A node without a mask gets 0.
  node->setNodeMask(mask ? static_cast<int>(mask->intValue()) : 0);
  node->setNodeIcon(text(d, "Image"));
  node->setNodeDisableIcon(text(d, "Image-disable"));
  // Children that aren't dictionaries are skipped, so a child's index can be lower than its
  // position in the list.
  if (const core::Value* c = d.find("Children"); c && c->array())
    for (const core::Value& child : *c->array())
      if (child.dict()) node->addChildNode(treeNodeWithDictinary(*child.dict()));
  return node;
}

// The node keeps ownership; an index out of range gives null.
TreeNode* TreeNode::childAtIndex(int i) const {
  return i >= 0 && i < numberOfChildren() ? m_children[static_cast<size_t>(i)].get() : nullptr;
}

}  // namespace bookvane
