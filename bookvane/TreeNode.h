// One node of the main window's catalog tree, built from AddressBook.plist's "TreeCtrl".
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/value.h"

namespace bookvane {

// A catalog of the tree: its label, catalog mask, icons by name and child nodes in file order.
class TreeNode {
 public:
  // A node from a node dictionary ("Lable", "Mask", "Image", "Image-disable", "Children").
  static std::unique_ptr<TreeNode> treeNodeWithDictinary(const core::Dict& d);

  const std::string& nodeLable() const { return m_lable; }
  void setNodeLable(std::string l) { m_lable = std::move(l); }
  int nodeMask() const { return m_mask; }
  void setNodeMask(int m) { m_mask = m; }
  const std::string& nodeIcon() const { return m_icon; }
  void setNodeIcon(std::string i) { m_icon = std::move(i); }
  const std::string& nodeDisableIcon() const { return m_disableIcon; }
  void setNodeDisableIcon(std::string i) { m_disableIcon = std::move(i); }

  int numberOfChildren() const { return static_cast<int>(m_children.size()); }
  bool isItemExpandable() const { return !m_children.empty(); }
  TreeNode* childAtIndex(int i) const;
  void addChildNode(std::unique_ptr<TreeNode> child) { m_children.push_back(std::move(child)); }

 private:
  std::string m_lable, m_icon, m_disableIcon;
  int m_mask = 0;
  std::vector<std::unique_ptr<TreeNode>> m_children;
};

}  // namespace bookvane
