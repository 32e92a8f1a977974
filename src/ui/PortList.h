#pragma once
// The port list of the panel as the operator reads it: its drop-down wide enough for every
// name, and each name's hover text saying which device it opens and whether that is here.
// The list's own width stays as laid out.

class QComboBox;

void DescribePortList(QComboBox* list);
