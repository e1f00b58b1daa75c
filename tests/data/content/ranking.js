var sp_xw_pdpx_1_data = {"data": [{"title": "<a href='x'>排行一</a>", "url": "http://v/r1.html"}, {"title": "排行二 &amp; 更多", "url": "http://v/r2.html"}]};
