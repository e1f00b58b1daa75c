// The detail screen's small pictures (score stars, the favourite marks),
// drawn here when the resources do not hold them. Main thread only.
#pragma once

#include <QPixmap>
#include <QString>

namespace DetailPictures {

// "1_score", "0_5_score", "0_score", "icon_fav", "live_hot_star", or any
// picture of the resources by name.
QPixmap picture(const QString& name);

}  // namespace DetailPictures
