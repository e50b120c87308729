! Series A: noisy level with two coherent bursts, dt 0.5 s
! Strong Kurtosis. Filtering threshold:0.20
0.162636       
2.323848       
4.485059       
5.296096       
3.236982       
2.440676       
2.23842        
1.77053        
1.30264        
0.5222328      
-0.2610474     
-0.6478463     
-0.7683326     
-0.888819      
-0.2399814     
0.4088562      
