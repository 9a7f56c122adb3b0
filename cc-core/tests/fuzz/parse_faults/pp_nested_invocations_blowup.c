#define CAT(ane CAT((((((((x)))))))))) CAT(ane CAT(ane T;
 CAT(ane CAT(ane CAT(ane CAT(ane CAT(ane CAT(ane CAT(ane CAT(ane CAT(ane CAT(ane CAT(a, a##b