#pragma once
// TOVFolderModel: the folder tree's model over its nodes. Children are inserted and removed in
// one block per parent, and a listing again keeps the rows of the folders still there. GUI
// thread (it is the tree's).
#include <QAbstractItemModel>
#include <memory>
#include <vector>

#include "foldertree/folder_tree.h"

class TOVFolderModel : public QAbstractItemModel {
public:
    explicit TOVFolderModel(TOVFolderTree& tree) : tree_(tree), top_(std::make_unique<TOVFolderNode>()) {}

    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void Changed(TOVFolderNode* node);

    TOVFolderNode* Top() const { return top_.get(); }
    TOVFolderNode* Node(const QModelIndex& index) const;
    QModelIndex Index(const TOVFolderNode* node) const;
    void Reset(std::unique_ptr<TOVFolderNode> root);
    void SetChildren(TOVFolderNode* node, std::vector<std::unique_ptr<TOVFolderNode>> children);
    void MergeChildren(TOVFolderNode* node, std::vector<std::unique_ptr<TOVFolderNode>> fresh);

    int Count() const;

    QModelIndex index(int row, int column, const QModelIndex& parent) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent) const override;
    int columnCount(const QModelIndex&) const override { return 1; }
    bool hasChildren(const QModelIndex& parent) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    TOVFolderTree& tree_;
    std::unique_ptr<TOVFolderNode> top_;
};
