// Placeholder: the LZ encoder of the archive format (being written).
#pragma once
